// The status line under the view (its lines of the band, edit/band.h; shown
// after F1): the level file, its width, the columns in view, the cell under the cursor and its
// tile, the selected tile, and a reminder of the keys; under the overview, only the level
// with its width and the cell under the cursor.
#pragma once

#include <cstddef>
#include <cstdint>

void DrawStatusLine();

// The level file's name as the status line shows it in room characters of
// its font, into shown (size bytes, ended by a zero): printable ASCII as it
// is, one '?' for each other character (a whole UTF-8 sequence, or a byte
// that starts none); a name longer than room keeps its end after "...".
// Allocates nothing, as it runs every frame.
void FitLevelName(const char* name, int32_t room, char* shown, size_t size);
