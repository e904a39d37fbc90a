// The sheet command: a drawing (a PNG or a BMP) made into the tile sheet
// EX.BMP, an 8-bit BMP the editor takes as it is, put in place like a level
// save. The pixels and colours are sheet_making's; this is the files.
#pragma once

#include <cstdio>
#include <string>

#include "level_tool/sheet_making.h"
#include "level_tool/tool_options.h"

// Exit status 0, or 2 on error with the reason on err; what was made goes
// to out, notes on what changed from the drawing to err.
int RunSheet(const ToolOptions& options, std::FILE* out, std::FILE* err);

// Reads the drawing at name, at most kSheetWidth x kSheetHeight pixels.
// Returns "" or the refusal, naming the file.
std::string ReadDrawing(const std::string& name, RgbaImage& drawing);

// Writes the sheet to name through a temporary file beside it (at the end of
// its symbolic links), never over a file that is not a BMP, a read-only one,
// or anything but a regular file. Returns "" or the refusal.
std::string WriteSheet(const std::string& name, const MadeSheet& sheet);
