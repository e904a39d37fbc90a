/*
 * Checks the block of tile bytes behind a level: how a cell's column and row become an index, what
 * a stored value is cut to, and how the block behaves when it is empty, grows or shrinks. Allocate
 * sets the width and the reserved room, and the other calls work within that room. Inserting and
 * deleting columns is compared with a simple model, since every row has to shift when the width
 * changes.
 */
#include "level/tile_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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
  // The index is row * width + column: 1 * 100 + 5 = 105, 11 * 100 + 0 = 1100 and 11 * 100 + 99 =
  // 1199, the last of the 1200 cells.
  EXPECT_EQ(map.cells[105], 1);
  EXPECT_EQ(map.cells[1100], 2);
  EXPECT_EQ(map.cells[1199], 3);
}

TEST(TileMapTest, SetCellStoresTheLowEightBits) {
  struct Case {
    int32_t value;
    int expected;
  };
  // The value is taken modulo 256: 300 - 256 = 44, and -1 becomes 255.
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
  // INT32_MAX stands for a width whose product with the 12 rows does not fit in an int32_t; it
  // must end like 0 and -5, as an empty map.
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
    // C requires a repositioning call between reading and writing on the same stream, even though
    // the position is already 0.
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

// Columns inserted and deleted at the start, inside and at the end, against
// a model that keeps the level column after column.
TEST(TileMapTest, InsertAndDeleteColumnsMoveTheLaterColumns) {
  struct Case {
    int32_t width, at, count;
  };
  // An insert at 19 of 19 columns appends; 25 columns at 0 of 25 later lets the second delete
  // empty the map.
  const Case cases[] = {{19, 0, 1}, {19, 19, 1}, {20, 7, 3}, {100, 50, 50}, {30, 29, 1}, {25, 0, 25}};
  // The pattern gives 1 to 250 and never 0, so a level cell can't be mistaken for a cleared one.
  auto cell = [](int32_t column, int32_t row) { return static_cast<uint8_t>(1 + (column * 7 + row * 13) % 250); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.at) + " count " + std::to_string(c.count));
    TileMap map;
    map.Allocate(c.width, 200);
    EXPECT_EQ(map.capacity, 200 * kLevelRows);
    std::vector<std::vector<uint8_t>> model(static_cast<size_t>(c.width));
    for (int32_t column = 0; column < c.width; ++column) {
      for (int32_t row = 0; row < kLevelRows; ++row) {
        map.SetCell(column, row, cell(column, row));
        model[static_cast<size_t>(column)].push_back(cell(column, row));
      }
    }
    const std::vector<std::vector<uint8_t>> original = model;
    auto matches = [&] {
      // The sizes are compared first, which keeps the model's indexes below in range.
      if (map.width != static_cast<int32_t>(model.size()) || map.cellCount != map.width * kLevelRows) return false;
      for (int32_t column = 0; column < map.width; ++column) {
        for (int32_t row = 0; row < kLevelRows; ++row) {
          if (map.GetCell(column, row) != model[static_cast<size_t>(column)][static_cast<size_t>(row)]) return false;
        }
      }
      return true;
    };
    ASSERT_TRUE(map.InsertColumns(c.at, c.count));
    model.insert(model.begin() + c.at, static_cast<size_t>(c.count), std::vector<uint8_t>(kLevelRows, 0));
    EXPECT_TRUE(matches()) << "after the insert";
    map.DeleteColumns(c.at, c.count);
    model = original;
    EXPECT_TRUE(matches()) << "after deleting the inserted columns";
    // Skipped for the appended column (19 + 1 > 19), as no level column lies there to delete.
    if (c.at + c.count <= c.width) {
      map.DeleteColumns(c.at, c.count);
      model.erase(model.begin() + c.at, model.begin() + c.at + c.count);
      EXPECT_TRUE(matches()) << "after deleting level columns";
      // What the block holds past the end is 0, as a new map's cells are.
      for (int32_t i = map.cellCount; i < map.capacity; ++i) ASSERT_EQ(map.cells[i], 0) << i;
    }
  }
}

TEST(TileMapTest, InsertBeyondTheReservedRoomChangesNothing) {
  TileMap map;
  // There is room for 20 columns. Two more than 19 don't fit, and column 20 lies past the end at
  // 19, so both inserts fail; one column at 0 fits, moves the marked cell from column 18 to 19 and
  // fills the room.
  map.Allocate(19, 20);
  map.SetCell(18, 11, 9);
  EXPECT_FALSE(map.InsertColumns(0, 2));
  EXPECT_FALSE(map.InsertColumns(20, 1));
  EXPECT_EQ(map.width, 19);
  EXPECT_EQ(map.GetCell(18, 11), 9);
  EXPECT_TRUE(map.InsertColumns(0, 1));
  EXPECT_EQ(map.GetCell(19, 11), 9);
  EXPECT_FALSE(map.InsertColumns(0, 1));
}

}  // namespace
