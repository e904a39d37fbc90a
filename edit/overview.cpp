#include "edit/overview.h"

#include <array>
#include <bit>
#include <cstring>

#include "device/graphics_device.h"
#include "edit/band.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"
#include "level/tile_map.h"

namespace {

constexpr int32_t kTileColours = 256;  // a cell holds a byte

struct TileColours {
  bool matched = false;
  uint8_t entry[kTileColours] = {};
};

TileColours tileColours;

// Each tile's commonest colour but the key, from sheet 0 as it was loaded:
// the lowest entry of a tie, the background's where the tile is all key.
void MatchTileColours() {
  tileColours.matched = true;
  std::memset(tileColours.entry, kBackgroundIndex, sizeof tileColours.entry);
  IDirectDrawSurface4* sheet = graphicsDevice.tileSheets[0];
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (sheet == nullptr || sheet->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
  const auto* pixels = static_cast<const uint8_t*>(desc.lpSurface);
  const bool keyed = sheet->hasColorKey;
  const uint8_t key = static_cast<uint8_t>(sheet->colorKey);
  for (int32_t tile = 0; tile < kTileColours; ++tile) {
    const int32_t left = kTileSize * (tile % kTileSheetColumns), top = kTileSize * (tile / kTileSheetColumns);
    if (left + kTileSize > static_cast<int32_t>(desc.dwWidth) ||
        top + kTileSize > static_cast<int32_t>(desc.dwHeight)) {
      continue;
    }
    uint16_t counts[256] = {};
    for (int32_t y = top; y < top + kTileSize; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(desc.lPitch);
      for (int32_t x = left; x < left + kTileSize; ++x) ++counts[row[x]];
    }
    if (keyed) counts[key] = 0;
    int32_t best = -1;
    for (int32_t i = 0; i < 256; ++i) {
      if (counts[i] > 0 && (best < 0 || counts[i] > counts[best])) best = i;
    }
    if (best >= 0) tileColours.entry[tile] = static_cast<uint8_t>(best);
  }
  sheet->Unlock(nullptr);
}

// Masks of the first n bytes of a word as it lies in memory, n 0 to 8.
constexpr std::array<uint64_t, 9> kFirstBytes = [] {
  std::array<uint64_t, 9> masks = {};
  for (int32_t n = 0; n <= 8; ++n) {
    std::array<uint8_t, 8> bytes = {};
    for (int32_t i = 0; i < n; ++i) bytes[i] = 0xFF;
    masks[n] = std::bit_cast<uint64_t>(bytes);
  }
  return masks;
}();

uint64_t LoadEight(const uint8_t* at) {
  uint64_t eight;
  std::memcpy(&eight, at, sizeof eight);
  return eight;
}

// Where the first byte that is not 0 lies in a word that is not 0.
int32_t FirstByteSet(uint64_t eight) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(eight) / 8;
  return std::countl_zero(eight) / 8;
}

// The first of count cells (at least 1) from at that is not empty, else 0.
// Eight cells are looked at at once; the run's last 1 to 8 cells in one
// load, the bytes outside the run masked off, with no branch on how many
// they are, so that the runs of uneven lengths a squeeze of 2 to 8 columns
// brings cost the same. A load never reaches past end, the level's last
// cell: near it the last load ends on the run's last cell.
uint8_t FirstTile(const uint8_t* at, int32_t count, const uint8_t* end) {
  for (; count > 8; at += 8, count -= 8) {
    const uint64_t eight = LoadEight(at);
    if (eight != 0) return at[FirstByteSet(eight)];
  }
  const uint8_t* from = at;
  uint64_t mask = kFirstBytes[count];
  if (end - at < 8) {
    from = at + count - 8;
    mask = ~kFirstBytes[8 - count];
  }
  const uint64_t eight = LoadEight(from) & mask;
  return eight != 0 ? from[FirstByteSet(eight)] : 0;
}

// Where each of the 640 pixel columns of a squeezed overview begins: pixel
// column x stands for level columns x * width / 640 up to (x + 1) * width /
// 640, at least one of them. Worked out again only when the width changes.
struct Squeeze {
  int32_t width = 0;
  int32_t from[kScreenWidth + 1] = {};
};

Squeeze squeeze;

// One row of the level as the overview shows it: a palette entry for each
// of its pixel columns.
void ShowRow(int32_t row, int32_t levelWidth, uint8_t* line) {
  const uint8_t* cells = tileMap.cells + static_cast<size_t>(row) * static_cast<size_t>(tileMap.width);
  const uint8_t* colours = tileColours.entry;
  const uint8_t* end = tileMap.cells + static_cast<size_t>(kLevelRows) * static_cast<size_t>(tileMap.width);
  if (levelWidth <= kScreenWidth) {
    const int32_t pixelsEach = kScreenWidth / levelWidth;
    for (int32_t column = 0; column < levelWidth; ++column) {
      const uint8_t colour = colours[cells[column]];
      for (int32_t i = 0; i < pixelsEach; ++i) *line++ = colour;
    }
    return;
  }
  if (squeeze.width != levelWidth) {
    squeeze.width = levelWidth;
    for (int32_t x = 0; x <= kScreenWidth; ++x) {
      squeeze.from[x] = static_cast<int32_t>(int64_t{x} * levelWidth / kScreenWidth);
    }
  }
  for (int32_t x = 0; x < kScreenWidth; ++x) {
    line[x] = colours[FirstTile(cells + squeeze.from[x], squeeze.from[x + 1] - squeeze.from[x], end)];
  }
}

}  // namespace

int32_t OverviewWidth(int32_t levelWidth) {
  if (levelWidth <= 0) return 0;
  return levelWidth <= kScreenWidth ? levelWidth * (kScreenWidth / levelWidth) : kScreenWidth;
}

bool OverOverview(int32_t x, int32_t y) {
  return editorState.overviewShown && x >= 0 && x < kScreenWidth && y >= kBandTop && y < kOverviewBottom + 2;
}

int32_t OverviewColumnAt(int32_t x, int32_t levelWidth) {
  if (levelWidth <= 0) return 0;
  if (x < 0) x = 0;
  if (x >= kScreenWidth) x = kScreenWidth - 1;
  int32_t column = 0;
  if (levelWidth <= kScreenWidth) {
    column = x / (kScreenWidth / levelWidth);
  } else {
    column = static_cast<int32_t>(int64_t{x} * levelWidth / kScreenWidth);
  }
  return column < levelWidth ? column : levelWidth - 1;
}

int32_t OverviewPixelOf(int32_t column, int32_t levelWidth) {
  if (levelWidth <= 0) return 0;
  if (levelWidth <= kScreenWidth) return column * (kScreenWidth / levelWidth);
  // The pixel column whose columns, x * width / 640 up to (x + 1) * width /
  // 640, hold this one.
  return static_cast<int32_t>(((int64_t{column} + 1) * kScreenWidth - 1) / levelWidth);
}

void DrawOverview() {
  if (!editorState.overviewShown) return;
  const int32_t width = tileMap.width;
  if (width <= 0) return;
  if (!tileColours.matched) MatchTileColours();
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (back == nullptr || back->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
  uint8_t* pixels = static_cast<uint8_t*>(desc.lpSurface);
  const size_t pitch = static_cast<size_t>(desc.lPitch);
  const size_t shownWidth = static_cast<size_t>(OverviewWidth(width));
  uint8_t line[kScreenWidth];
  for (int32_t row = 0; row < kLevelRows; ++row) {
    ShowRow(row, width, line);
    for (int32_t y = 0; y < kOverviewRowHeight; ++y) {
      std::memcpy(pixels + static_cast<size_t>(kOverviewTop + row * kOverviewRowHeight + y) * pitch, line, shownWidth);
    }
  }

  // The frame: light just outside the columns in view, dark outside that,
  // above and below the rows and beside them; at the screen's edges its
  // sides come inside, over the overview's first or last pixel columns.
  uint8_t light = 0, dark = 0;
  OutlineColours(&light, &dark);
  const int32_t first = editorState.scrollColumn;
  const int32_t last = first + kViewColumns - 1 < width ? first + kViewColumns - 1 : width - 1;
  const int32_t shownFirst = OverviewPixelOf(first, width);
  const int32_t shownLast = width <= kScreenWidth ? OverviewPixelOf(last + 1, width) - 1 : OverviewPixelOf(last, width);
  const int32_t left = shownFirst - 2 > 0 ? shownFirst - 2 : 0;
  const int32_t right = shownLast + 2 < kScreenWidth - 1 ? shownLast + 2 : kScreenWidth - 1;
  const int32_t top = kOverviewTop - 2, bottom = kOverviewBottom + 1;
  auto put = [&](int32_t x, int32_t y, uint8_t colour) { pixels[static_cast<size_t>(y) * pitch + x] = colour; };
  for (int32_t ring = 0; ring < 2; ++ring) {
    const uint8_t colour = ring == 0 ? dark : light;
    const int32_t x0 = left + ring, x1 = right - ring, y0 = top + ring, y1 = bottom - ring;
    for (int32_t x = x0; x <= x1; ++x) {
      put(x, y0, colour);
      put(x, y1, colour);
    }
    for (int32_t y = y0; y <= y1; ++y) {
      put(x0, y, colour);
      put(x1, y, colour);
    }
  }
  back->Unlock(nullptr);
}
