// The bounds of the undo history, lowered so that a few steps reach them: the
// oldest steps go whole, and the ring of changes wraps around.
#include "edit/undo_history.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

struct Case {
  const char* name;
  int32_t cellLimit;
  int32_t stepLimit;
  std::vector<int32_t> stepSizes;  // step k sets that many cells of column k to k + 1
  int32_t kept;                    // the newest steps that can still be undone
};

class UndoBounds : public testing::TestWithParam<Case> {};

TEST_P(UndoBounds, DropTheOldestStepsWhole) {
  const Case& row = GetParam();
  tileMap.Allocate(100);
  ResetUndoHistory(row.cellLimit, row.stepLimit);
  const int32_t steps = static_cast<int32_t>(row.stepSizes.size());
  for (int32_t k = 0; k < steps; ++k) {
    BeginUndoStep();
    for (int32_t r = 0; r < row.stepSizes[k]; ++r) ChangeCell(k, r, k + 1);
    ASSERT_TRUE(EndUndoStep());
  }
  ChangedColumns changed{};
  for (int32_t undone = 0; undone < row.kept; ++undone) {
    ASSERT_TRUE(UndoStep(0, 19, &changed)) << "undo " << undone + 1;
    EXPECT_EQ(changed.leftmost, steps - 1 - undone);
  }
  EXPECT_FALSE(UndoStep(0, 19, &changed)) << "an older step was kept";
  for (int32_t k = 0; k < steps; ++k) {
    const int expected = k < steps - row.kept ? k + 1 : 0;
    for (int32_t r = 0; r < row.stepSizes[k]; ++r) EXPECT_EQ(tileMap.GetCell(k, r), expected) << k << "," << r;
  }
  for (int32_t redone = 0; redone < row.kept; ++redone) ASSERT_TRUE(RedoStep(0, 19, &changed));
  EXPECT_FALSE(RedoStep(0, 19, &changed));
  for (int32_t k = 0; k < steps; ++k) {
    for (int32_t r = 0; r < row.stepSizes[k]; ++r) EXPECT_EQ(tileMap.GetCell(k, r), k + 1) << k << "," << r;
  }
  ResetUndoHistory();
}

INSTANTIATE_TEST_SUITE_P(History, UndoBounds,
                         testing::Values(Case{"StepLimit", 100, 4, {1, 1, 1, 1, 1, 1}, 4},
                                         Case{"CellLimit", 10, 100, {4, 4, 4}, 2},
                                         Case{"CellLimitExactlyFull", 12, 100, {4, 4, 4}, 3},
                                         Case{"RingWrapsAround", 10, 100, {3, 3, 3, 3, 3, 3, 3}, 3},
                                         Case{"BigStepDropsSeveral", 12, 100, {2, 2, 2, 2, 2, 10}, 2}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Column steps between cell steps: each undo brings back the level and its
// width as they were before the step, each redo as they were after it, also
// where a later cell step lies in columns an insert made or a delete took.
TEST(UndoColumns, UndoAndRedoRestoreTheCellsAndTheWidth) {
  tileMap.Allocate(30, 200);
  levelSettings.width = 30;
  ResetUndoHistory();
  for (int32_t column = 0; column < 30; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) tileMap.SetCell(column, row, 1 + (column * 5 + row) % 200);
  }
  auto paint = [](int32_t column, int32_t value) {
    BeginUndoStep();
    for (int32_t row = 0; row < kLevelRows; ++row) ChangeCell(column, row, value);
    EndUndoStep();
  };
  std::vector<std::vector<uint8_t>> levels{{tileMap.cells, tileMap.cells + tileMap.cellCount}};
  const std::vector<std::function<void()>> steps = {
      [&] { paint(3, 77); },
      [] { ASSERT_TRUE(InsertColumnsStep(2, 4)); },
      [&] { paint(4, 88); },  // in an inserted column
      [] { ASSERT_TRUE(DeleteColumnsStep(1, 6)); },
      [] { ASSERT_TRUE(InsertColumnsStep(tileMap.width, 2)); },  // at the end
      [&] { paint(tileMap.width - 1, 99); },
      [] { ASSERT_TRUE(DeleteColumnsStep(0, 1)); },  // column 0
  };
  for (const auto& step : steps) {
    step();
    levels.emplace_back(tileMap.cells, tileMap.cells + tileMap.cellCount);
    ASSERT_EQ(levelSettings.width, tileMap.width);
  }
  ChangedColumns changed{};
  for (size_t undone = steps.size(); undone-- > 0;) {
    ASSERT_TRUE(UndoStep(0, 19, &changed));
    EXPECT_EQ(levelSettings.width, tileMap.width);
    ASSERT_EQ(std::vector<uint8_t>(tileMap.cells, tileMap.cells + tileMap.cellCount), levels[undone])
        << "after undoing step " << undone;
  }
  EXPECT_FALSE(UndoStep(0, 19, &changed));
  for (size_t redone = 1; redone <= steps.size(); ++redone) {
    ASSERT_TRUE(RedoStep(0, 19, &changed));
    ASSERT_EQ(std::vector<uint8_t>(tileMap.cells, tileMap.cells + tileMap.cellCount), levels[redone])
        << "after redoing step " << redone - 1;
  }
  ResetUndoHistory();
}

// A delete step holds its columns' cells and counts against the bounds like
// any other; one bigger than the whole history is done and kept by none.
TEST(UndoColumns, DeleteStepsCountAgainstTheBounds) {
  tileMap.Allocate(40, 40);
  levelSettings.width = 40;
  ResetUndoHistory(30, 100);
  for (int32_t row = 0; row < kLevelRows; ++row) tileMap.SetCell(5, row, 9);
  ASSERT_TRUE(DeleteColumnsStep(5, 2));  // 24 cells
  ASSERT_TRUE(DeleteColumnsStep(0, 1));  // 12 more: the first goes
  ChangedColumns changed{};
  ASSERT_TRUE(UndoStep(0, 19, &changed));
  EXPECT_EQ(changed.leftmost, 0);
  EXPECT_FALSE(UndoStep(0, 19, &changed));
  EXPECT_EQ(tileMap.width, 38);
  ASSERT_TRUE(DeleteColumnsStep(0, 3));  // 36 cells, more than the history holds
  EXPECT_EQ(tileMap.width, 35);
  EXPECT_FALSE(UndoStep(0, 19, &changed));
  EXPECT_FALSE(InsertColumnsStep(0, 6)) << "past the reserved room";
  EXPECT_EQ(tileMap.width, 35);
  ResetUndoHistory();
}

}  // namespace
