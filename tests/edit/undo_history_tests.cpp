// The bounds of the undo history, lowered so that a few steps reach them: the
// oldest steps go whole, and the ring of changes wraps around.
#include "edit/undo_history.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
