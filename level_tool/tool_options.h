// The level tool's command line: a command, its files and its options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_tool/tiled_map.h"

enum class ToolCommand { Help, Version, Picture, Info, Diff, Text, New, Sheet, Unpack, Send, ExportTmx, ImportTmx };

constexpr int32_t kMinPictureScale = 1;
constexpr int32_t kMaxPictureScale = 8;

struct ToolOptions {
  ToolCommand command = ToolCommand::Help;
  std::vector<std::string> files;
  std::string outputName;  // picture, sheet, unpack, export-tmx, import-tmx: -o ("-": standard output for unpack)
  int32_t scale = 1;
  bool hasColumns = false;
  int32_t firstColumn = 0;  // --columns A:B, both inclusive
  int32_t lastColumn = 0;
  bool grid = false;
  bool hasWidth = false;
  int32_t width = 0;
  bool json = false;
  bool anyFile = false;                                  // text: show a file that is no level as its bytes
  std::string levelName;                                 // new: --level
  bool hasBackground = false;                            // sheet: --background
  uint8_t background[3] = {};                            // red, green, blue
  TiledLayerFormat layerFormat = TiledLayerFormat::Csv;  // export-tmx: --layer-format
  bool hasLayer = false;
  std::string layerName;  // import-tmx: --layer
  bool length = false;    // import-tmx: --length
  // send: the link cable, its port (0: the cable's first) and the calculator
  // model, as typed; empty when not given.
  std::string cableName;
  int32_t port = 0;
  std::string calcModel;
};

// Fills options from argv[1] onwards. Returns an empty text, or why the
// command line is refused (without the program's name).
std::string ParseToolOptions(int argc, const char* const* argv, ToolOptions& options);
