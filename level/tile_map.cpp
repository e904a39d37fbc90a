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

void TileMap::Allocate(int32_t newWidth, int32_t reservedWidth) {
  // The editor allocates once; freeing an earlier block only matters to code
  // that loads more than one level in a process (tests, fuzzers).
  std::free(cells);
  cells = nullptr;
  width = 0;
  cellCount = 0;
  capacity = 0;
  int64_t count = int64_t{newWidth} * kLevelRows;
  if (count <= 0 || count > INT32_MAX) return;
  int64_t room = std::max<int64_t>(count, int64_t{reservedWidth} * kLevelRows);
  if (room > INT32_MAX) room = count;
  cells = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(room), 1));
  // Without a block the map keeps no columns, so nothing can index past it.
  if (cells == nullptr) return;
  width = newWidth;
  cellCount = static_cast<int32_t>(count);
  capacity = static_cast<int32_t>(room);
}

// Row after row, so each row moves on its own: from the last row up when
// the rows spread out, from the first down when they close up, so that no
// row is written over before it has moved.
bool TileMap::InsertColumns(int32_t at, int32_t count) {
  if (cells == nullptr || at < 0 || at > width || count <= 0) return false;
  const int64_t newWidth = int64_t{width} + count;
  if (newWidth * kLevelRows > capacity) return false;
  const size_t old = static_cast<size_t>(width);
  const size_t wide = static_cast<size_t>(newWidth);
  const size_t head = static_cast<size_t>(at);
  const size_t gap = static_cast<size_t>(count);
  for (size_t row = kLevelRows; row-- > 0;) {
    std::memmove(cells + row * wide + head + gap, cells + row * old + head, old - head);
    std::memmove(cells + row * wide, cells + row * old, head);
    std::memset(cells + row * wide + head, 0, gap);
  }
  width = static_cast<int32_t>(newWidth);
  cellCount = width * kLevelRows;
  return true;
}

void TileMap::DeleteColumns(int32_t at, int32_t count) {
  if (cells == nullptr || at < 0 || count <= 0 || int64_t{at} + count > width) return;
  const size_t old = static_cast<size_t>(width);
  const size_t narrow = old - static_cast<size_t>(count);
  const size_t head = static_cast<size_t>(at);
  const size_t gap = static_cast<size_t>(count);
  for (size_t row = 0; row < kLevelRows; ++row) {
    std::memmove(cells + row * narrow, cells + row * old, head);
    std::memmove(cells + row * narrow + head, cells + row * old + head + gap, old - head - gap);
  }
  std::memset(cells + narrow * kLevelRows, 0, gap * kLevelRows);
  width = static_cast<int32_t>(narrow);
  cellCount = width * kLevelRows;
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
