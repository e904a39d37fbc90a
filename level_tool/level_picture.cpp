#include "level_tool/level_picture.h"

#include <cstring>
#include <vector>

#include "device/graphics_device.h"
#include "device/tile_sheet.h"
#include "edit/scene_rendering.h"
#include "edit/screen_geometry.h"
#include "level/file_names.h"
#include "level/tile_map.h"
#include "level_tool/level_report.h"
#include "level_tool/level_source.h"
#include "level_tool/png_writing.h"
#include "platform/system_text.h"

namespace {

// Cells hold bytes, so only tiles 0 to 255 reach a picture: sheet rows 0 to 12.
constexpr int32_t kCellTiles = 256;
constexpr int32_t kComposedRows = (kCellTiles + kTileSheetColumns - 1) / kTileSheetColumns * kTileSize;

// Every tile a cell can hold, drawn once as the editor draws a cell: the
// background fill, then the tile with its key pixels left out. They go to
// the back buffer at the tile's own place in the sheet.
const uint8_t* ComposeCellTiles() {
  FillBackground();
  for (int32_t tile = 0; tile < kCellTiles; ++tile) {
    DrawTile(kTileSize * (tile % kTileSheetColumns), kTileSize * (tile / kTileSheetColumns), tile,
             graphicsDevice.tileSheets[0]);
  }
  return graphicsDevice.backBuffer->pixels;
}

const uint8_t* TileRow(const uint8_t* composed, int32_t tile, int32_t y) {
  return composed + static_cast<size_t>(kTileSize * (tile / kTileSheetColumns) + y) * kScreenWidth +
         kTileSize * (tile % kTileSheetColumns);
}

int32_t Distance(const PngColour& a, const PngColour& b) {
  int32_t red = int32_t{a.red} - b.red;
  int32_t green = int32_t{a.green} - b.green;
  int32_t blue = int32_t{a.blue} - b.blue;
  return red * red + green * green + blue * blue;
}

PngColour ColourOfIndex(uint8_t index) {
  const PALETTEENTRY& entry = DisplayPalette()[index];
  return {entry.peRed, entry.peGreen, entry.peBlue};
}

// The colour farthest from every colour the sheet's cell tiles show, the
// fill included, so the grid stands out whatever the art; the same sheet
// always gives the same grid.
PngColour ChooseGridColour(const uint8_t* composed) {
  bool shown[256] = {};
  for (size_t i = 0; i < static_cast<size_t>(kComposedRows) * kScreenWidth; ++i) shown[composed[i]] = true;
  std::vector<PngColour> colours;
  for (int index = 0; index < 256; ++index) {
    if (shown[index]) colours.push_back(ColourOfIndex(static_cast<uint8_t>(index)));
  }
  PngColour best = {255, 0, 255};
  int32_t bestDistance = -1;
  // 16 levels a channel: 4096 candidates, more than the colours a sheet can
  // show, so the winner is never one of them.
  for (int red = 255; red >= 0; red -= 17) {
    for (int blue = 255; blue >= 0; blue -= 17) {
      for (int green = 0; green <= 255; green += 17) {
        PngColour candidate = {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
        int32_t nearest = 1 << 30;
        for (const PngColour& colour : colours) {
          int32_t distance = Distance(candidate, colour);
          if (distance < nearest) nearest = distance;
        }
        if (nearest > bestDistance) {
          bestDistance = nearest;
          best = candidate;
        }
      }
    }
  }
  return best;
}

// How the picture's palette indices become the file's pixels: a palette of
// the distinct colours shown (and the grid's), or RGB when there are more
// than 256.
struct PictureColours {
  std::vector<PngColour> palette;  // empty: an RGB image
  uint8_t fileIndex[256] = {};     // display index -> palette entry
  uint8_t gridIndex = 0;
  PngColour gridColour = {};
};

void ChooseColours(const PictureLayout& layout, const uint8_t* composed, PictureColours& colours) {
  bool tileUsed[kCellTiles] = {};
  for (int32_t column = layout.firstColumn; column <= layout.lastColumn; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) tileUsed[tileMap.GetCell(column, row)] = true;
  }
  bool indexUsed[256] = {};
  for (int32_t tile = 0; tile < kCellTiles; ++tile) {
    if (!tileUsed[tile]) continue;
    for (int32_t y = 0; y < kTileSize; ++y) {
      const uint8_t* pixels = TileRow(composed, tile, y);
      for (int32_t x = 0; x < kTileSize; ++x) indexUsed[pixels[x]] = true;
    }
  }
  std::vector<PngColour> distinct;
  for (int index = 0; index < 256; ++index) {
    if (!indexUsed[index]) continue;
    PngColour colour = ColourOfIndex(static_cast<uint8_t>(index));
    size_t at = 0;
    while (at < distinct.size() && Distance(distinct[at], colour) != 0) ++at;
    if (at == distinct.size()) distinct.push_back(colour);
    colours.fileIndex[index] = static_cast<uint8_t>(at < 256 ? at : 0);
  }
  if (layout.grid) {
    colours.gridColour = ChooseGridColour(composed);
    colours.gridIndex = static_cast<uint8_t>(distinct.size() < 256 ? distinct.size() : 0);
    distinct.push_back(colours.gridColour);
  }
  if (distinct.size() <= 256) colours.palette = distinct;
}

}  // namespace

std::string LoadEditorTileSheet(std::string& sheetName) {
  sheetName = "EX.BMP";
  const char* failureText = nullptr;
  if (InitMemoryDrawing(&failureText) != DD_OK) return failureText;
  // The editor's own steps and names: the sheet found in any case.
  if (const char* refusal = ResolveFileName("EX.BMP", sheetName, ": tiles loading FAILED")) return refusal;
  return LoadTileSheet(sheetName);
}

std::string WriteLevelPicture(const PictureLayout& layout, const std::string& name) {
  const uint8_t* composed = ComposeCellTiles();
  PictureColours colours;
  ChooseColours(layout, composed, colours);

  const int32_t scale = layout.scale;
  const int32_t columns = layout.lastColumn - layout.firstColumn + 1;
  const uint32_t width = static_cast<uint32_t>(columns) * kTileSize * scale;
  const uint32_t height = static_cast<uint32_t>(kViewHeight) * scale;
  const bool palette = !colours.palette.empty();
  const size_t pixelBytes = palette ? 1 : 3;
  const size_t cellBytes = static_cast<size_t>(kTileSize) * scale * pixelBytes;
  std::vector<uint8_t> row;
  std::vector<uint8_t> gridRow;
  row.resize(static_cast<size_t>(width) * pixelBytes);

  // The cell tiles in the file's own pixels, once: a row of the picture is
  // then a copy of 32 x scale pixels a cell.
  std::vector<uint8_t> tiles(static_cast<size_t>(kComposedRows) * kScreenWidth * scale * pixelBytes);
  auto put = [&](uint8_t* at, PngColour rgb, uint8_t index) {
    if (palette) {
      *at = index;
    } else {
      at[0] = rgb.red;
      at[1] = rgb.green;
      at[2] = rgb.blue;
    }
  };
  for (size_t i = 0; i < static_cast<size_t>(kComposedRows) * kScreenWidth; ++i) {
    uint8_t index = composed[i];
    for (int32_t copy = 0; copy < scale; ++copy) {
      put(tiles.data() + (i * scale + copy) * pixelBytes, ColourOfIndex(index), colours.fileIndex[index]);
    }
  }
  if (layout.grid) {
    gridRow.resize(row.size());
    for (size_t x = 0; x < width; ++x) put(gridRow.data() + x * pixelBytes, colours.gridColour, colours.gridIndex);
  }
  const size_t tilesStride = static_cast<size_t>(kScreenWidth) * scale * pixelBytes;

  std::string error;
  PngWriter* writer =
      BeginPng(name, width, height, colours.palette.data(), static_cast<int>(colours.palette.size()), scale > 1, error);
  if (writer == nullptr) return error;
  for (int32_t y = 0; y < kViewHeight; ++y) {
    const int32_t cellRow = y / kTileSize;
    const int32_t tileY = y % kTileSize;
    for (int32_t column = 0; column < columns; ++column) {
      const int32_t tile = tileMap.GetCell(layout.firstColumn + column, cellRow);
      const uint8_t* pixels = tiles.data() +
                              static_cast<size_t>(kTileSize * (tile / kTileSheetColumns) + tileY) * tilesStride +
                              static_cast<size_t>(tile % kTileSheetColumns) * cellBytes;
      uint8_t* at = row.data() + static_cast<size_t>(column) * cellBytes;
      std::memcpy(at, pixels, cellBytes);
      if (layout.grid) std::memcpy(at, gridRow.data(), pixelBytes);
    }
    for (int32_t copy = 0; copy < scale; ++copy) {
      const bool gridLine = layout.grid && tileY == 0 && copy == 0;
      const bool repeat = copy > (layout.grid && tileY == 0 ? 1 : 0);
      if (!WritePngRow(writer, gridLine ? gridRow.data() : row.data(), repeat, error)) {
        AbandonPng(writer);
        return error;
      }
    }
  }
  if (!FinishPng(writer, error)) return error;
  return "";
}

int RunPicture(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  // The editor's order: the tile sheet, then the level.
  std::string sheetName;
  std::string refusal = LoadEditorTileSheet(sheetName);
  if (!refusal.empty()) {
    ReleaseDevices();
    ReportToolError(err, refusal);
    // A sheet made as users make them: say how to make one the editor takes.
    std::string wayOut = DescribeBitmapWayOut(sheetName);
    if (!wayOut.empty()) ReportToolError(err, wayOut);
    return 2;
  }
  LevelSource source;
  refusal = LoadEditorLevel(options, source);
  if (!refusal.empty()) {
    ReleaseDevices();
    return ReportToolError(err, refusal);
  }
  PictureLayout layout;
  layout.firstColumn = 0;
  layout.lastColumn = source.width - 1;
  if (options.hasColumns) {
    if (options.lastColumn >= source.width) {
      ReleaseDevices();
      return ReportToolError(err, "--columns " + std::to_string(options.firstColumn) + ":" +
                                      std::to_string(options.lastColumn) + ": " + source.name + " has columns 0 to " +
                                      std::to_string(source.width - 1));
    }
    layout.firstColumn = options.firstColumn;
    layout.lastColumn = options.lastColumn;
  }
  layout.scale = options.scale;
  layout.grid = options.grid;
  // A level that doesn't fit its width is drawn as the editor would show
  // it; say so, since the width may be the mistake.
  std::string fault = DescribeLevelFault(source, source.width);
  if (!fault.empty()) {
    PrintText(err, "%s: note: %s: %s\n", ToolName().c_str(), ShowForMessage(source.name, std::string::npos).c_str(),
              fault.c_str());
  }
  refusal = WriteLevelPicture(layout, options.outputName);
  ReleaseDevices();
  if (!refusal.empty()) return ReportToolError(err, refusal);
  return FinishOutput(out, err);
}
