#include "level/tile_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TileMapTest, AllocateGivesZeroedCellsStoredRowAfterRow) {
  TileMap map;
  map.Allocate(100);
  ASSERT_NE(map.cells, nullptr);
  EXPECT_EQ(map.width, 100);
  EXPECT_EQ(map.cellCount, 1200);
  for (int32_t column = 0; column < 100; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) ASSERT_EQ(map.GetCell(column, row), 0) << column << "," << row;
  }
  map.SetCell(5, 1, 1);
  map.SetCell(0, 11, 2);
  map.SetCell(99, 11, 3);
  EXPECT_EQ(map.cells[105], 1);
  EXPECT_EQ(map.cells[1100], 2);
  EXPECT_EQ(map.cells[1199], 3);
}

TEST(TileMapTest, SetCellStoresTheLowEightBits) {
  struct Case {
    int32_t value;
    int expected;
  };
  const Case cases[] = {{300, 44}, {256, 0}, {255, 255}, {-1, 255}, {7, 7}};
  TileMap map;
  map.Allocate(19);
  for (const Case& c : cases) {
    map.SetCell(18, 11, c.value);
    // Compared as int so that a signed byte (-1 for 255) would fail.
    EXPECT_EQ(static_cast<int>(map.GetCell(18, 11)), c.expected) << c.value;
  }
}

TEST(TileMapTest, MapWithoutCellsHasNoColumns) {
  for (int32_t width : {0, -5, INT32_MAX}) {
    TileMap map;
    map.Allocate(width);
    EXPECT_EQ(map.cells, nullptr) << width;
    EXPECT_EQ(map.width, 0) << width;
    EXPECT_EQ(map.cellCount, 0) << width;
    // Reading touches no cell; writing gives only the end byte.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("abc", stream);
    std::rewind(stream);
    map.ReadFrom(stream);
    EXPECT_EQ(std::ftell(stream), 0);
    std::fseek(stream, 0, SEEK_SET);
    map.WriteTo(stream);
    std::fflush(stream);
    EXPECT_EQ(std::ftell(stream), 1);
    std::fclose(stream);
  }
  // A map that was never allocated is destroyed here without a block.
  TileMap neverAllocated;
  EXPECT_EQ(neverAllocated.cells, nullptr);
}

}  // namespace
