#include "level/tile_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "level/level_format.h"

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
  uint8_t chunk[4096];
  int64_t at = 0;
  for (size_t got; (got = EncodeLevelBytes(cells, width, at, chunk, sizeof chunk)) > 0; at += got) {
    std::fwrite(chunk, 1, got, stream);
  }
}

void TileMap::ReadFrom(std::FILE* stream) {
  if (cellCount > 0) std::memset(cells, 0, static_cast<size_t>(cellCount));
  uint8_t chunk[4096];
  for (int64_t at = 0; at < cellCount;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(cellCount - at, sizeof chunk));
    size_t got = std::feof(stream) || std::ferror(stream) ? 0 : std::fread(chunk, 1, want, stream);
    if (got == 0) break;
    DecodeLevelBytes(chunk, at, got, cells, width);
    at += static_cast<int64_t>(got);
  }
}
