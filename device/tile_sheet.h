// Tile sheet 0 and the editor images, loaded into the graphics device the one
// way the editor, the level tool and the benchmarks all load them. Each takes
// the file's name as found (in any case) and returns "" or the refusal: the
// file's name, why, and the words of the step that failed.
#pragma once

#include <string>

// The sheet's palette becomes the display palette, then the sheet is loaded
// in its colours as tile sheet 0, pure red its key. The refusal ends in
// ": tiles loading FAILED".
std::string LoadTileSheet(const std::string& name);
// The editor's images (the cursor and the selected-tile box), black their
// key. The refusal ends in ": editor images loading FAILED".
std::string LoadEditorImages(const std::string& name);

// After a refusal of the last LoadTileSheet or LoadEditorImages, the way to
// a file the editor takes, as a sentence without its capital or full stop:
// "make EX.BMP from the drawing ...", ending in the level tool's command as
// it is typed in the level folder, the current folder (KitCommand). Empty when
// what was refused is not what the file holds (it is missing, a FIFO,
// unreadable).
std::string DescribeBitmapWayOut(const std::string& name);
