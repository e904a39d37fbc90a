// The status line under the view (y 384 to 479, shown after F1): the level
// file, its width, the columns in view, the cell under the cursor and its
// tile, the selected tile, and a reminder of the keys.
#pragma once

void DrawStatusLine();
