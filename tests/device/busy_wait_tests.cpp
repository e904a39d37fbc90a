#include <gtest/gtest.h>

#include <string>

#include "edit/tile_picker.h"

namespace {

// A clock that advances one millisecond per reading, starting anywhere.
DWORD fakeNow = 0;
int readings = 0;
DWORD FakeTicks() {
  ++readings;
  return fakeNow++;
}

struct WaitCase {
  DWORD start;
  uint32_t milliseconds;
};

class BusyWaits : public testing::TestWithParam<WaitCase> {};

TEST_P(BusyWaits, EndOnTimeAcrossTheWrap) {
  fakeNow = GetParam().start;
  readings = 0;
  busyWaitTicks = FakeTicks;
  BusyWait(GetParam().milliseconds);
  busyWaitTicks = GetTickCount;
  // One reading for the start, then one per millisecond until the difference
  // is no longer below the wait.
  EXPECT_EQ(readings, static_cast<int>(GetParam().milliseconds) + 1);
  EXPECT_EQ(static_cast<DWORD>(fakeNow - 1 - GetParam().start), GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Starts, BusyWaits,
                         testing::Values(WaitCase{0, 100}, WaitCase{0xFFFFFFF0u, 100}, WaitCase{0xFFFFFFFFu, 1},
                                         WaitCase{0x80000000u, 50}),
                         [](const testing::TestParamInfo<WaitCase>& info) {
                           return "From" + std::to_string(info.param.start) + "For" +
                                  std::to_string(info.param.milliseconds);
                         });

}  // namespace
