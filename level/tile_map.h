// The level in memory: width columns by exactly 12 rows, one tile number per
// cell, stored row after row. The editor reserves room for the widest level
// at start, so inserting and deleting columns moves cells and allocates
// nothing.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kLevelRows = 12;

struct TileMap {
  uint8_t* cells = nullptr;
  int32_t width = 0;
  int32_t cellCount = 0;
  // The cells the block has room for: cellCount or more.
  int32_t capacity = 0;

  TileMap();
  ~TileMap();

  // A block for newWidth columns, all 0, with room for reservedWidth columns
  // when that is more.
  void Allocate(int32_t newWidth, int32_t reservedWidth = 0);
  // Empty columns before column at (0 to width), the later ones moved along;
  // false, and nothing changed, when the block has no room for them.
  bool InsertColumns(int32_t at, int32_t count);
  // Removes count columns from column at on (within the level), the later
  // ones moved back; the cells freed past the new end become 0.
  void DeleteColumns(int32_t at, int32_t count);
  uint8_t GetCell(int32_t column, int32_t row) const { return cells[column + row * width]; }
  void SetCell(int32_t column, int32_t row, int32_t value) {
    cells[column + row * width] = static_cast<uint8_t>(value);
  }
  // The level file's bytes (level/level_format.h).
  void WriteTo(std::FILE* stream) const;
  // Fills every cell from a level file; cells past its end become 0.
  void ReadFrom(std::FILE* stream);
};

extern TileMap tileMap;
