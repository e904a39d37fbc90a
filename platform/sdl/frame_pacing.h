// Frame pacing of the SDL2 backend: presents at most one a display refresh,
// on a fixed schedule, sleeping to each deadline instead of spinning.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never goes back.
uint64_t PacingClockNow();

// Sleeps until the clock reads deadline (returns at once when it already does).
void SleepUntil(uint64_t deadline);

struct FramePacer {
  uint64_t nextPresent;  // 0 before the first frame
};

// Called after each present: waits for the present's slot on the schedule of
// one present every interval nanoseconds. A frame that comes late takes the
// next free slot; one that comes a whole interval late starts the schedule
// again, so that a pause is never made up for with a burst.
void PaceFrame(FramePacer* pacer, uint64_t interval);

// How long an idle wait may last, in milliseconds of a tick count that
// wraps around: -1 (until something happens) without a deadline, else up
// to the deadline, 0 once it has come.
int IdleWaitMilliseconds(bool hasDeadline, uint32_t deadline, uint32_t now);
