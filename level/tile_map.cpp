#include "level/tile_map.h"

#include <cstdint>
#include <cstdlib>

TileMap tileMap;

// The static map is torn down at exit by its destructor; nothing else to set up.
TileMap::TileMap() {}

TileMap::~TileMap() { std::free(cells); }

void TileMap::Allocate(int32_t newWidth) {
  // The editor allocates once; freeing an earlier block only matters to code
  // that loads more than one level in a process (tests, fuzzers).
  std::free(cells);
  cells = nullptr;
  width = 0;
  cellCount = 0;
  int64_t count = int64_t{newWidth} * kLevelRows;
  if (count <= 0 || count > INT32_MAX) return;
  cells = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1));
  // Without a block the map keeps no columns, so nothing can index past it.
  if (cells == nullptr) return;
  width = newWidth;
  cellCount = static_cast<int32_t>(count);
}

void TileMap::WriteTo(std::FILE* stream) const {
  for (int32_t column = 0; column < width; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) std::putc(GetCell(column, row), stream);
  }
  std::putc(0xFF, stream);
}

void TileMap::ReadFrom(std::FILE* stream) {
  for (int32_t column = 0; column < width; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) {
      int value = 0;
      if (!std::feof(stream) && !std::ferror(stream)) {
        value = std::getc(stream);
        if (value == EOF) value = 0;
      }
      SetCell(column, row, value);
    }
  }
}
