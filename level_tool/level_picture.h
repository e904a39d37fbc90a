// The picture command: the level, or some of its columns, drawn as the
// editor draws its view, written as a PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "level_tool/tool_options.h"

// Exit status 0, or 2 on error with the reason on err.
int RunPicture(const ToolOptions& options, std::FILE* out, std::FILE* err);

// Sets up drawing into memory, with no window and no display, and loads
// "EX.BMP" as the editor does: the palette from it, tile sheet 0, the pure
// red key, with the name it was found under in sheetName. Returns "" or the
// reason.
std::string LoadEditorTileSheet(std::string& sheetName);

struct PictureLayout {
  int32_t firstColumn = 0;
  int32_t lastColumn = 0;
  int32_t scale = 1;
  bool grid = false;
};

// Draws the tile map's columns with the loaded sheet into `name`, row by
// row. Returns "" or the reason.
std::string WriteLevelPicture(const PictureLayout& layout, const std::string& name);
