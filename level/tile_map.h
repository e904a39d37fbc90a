// The level in memory: width columns by exactly 12 rows, one tile number per
// cell, stored row after row.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kLevelRows = 12;

struct TileMap {
  uint8_t* cells = nullptr;
  int32_t width = 0;
  int32_t cellCount = 0;

  TileMap();
  ~TileMap();

  void Allocate(int32_t newWidth);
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
