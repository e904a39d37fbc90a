#include "platform/sdl/frame_pacing.h"

#include <SDL.h>

#if defined(__linux__)
#include <errno.h>
#include <time.h>
#endif

uint64_t PacingClockNow() {
#if defined(__linux__)
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
#else
  Uint64 counter = SDL_GetPerformanceCounter();
  Uint64 frequency = SDL_GetPerformanceFrequency();
  return counter / frequency * 1000000000u + counter % frequency * 1000000000u / frequency;
#endif
}

void SleepUntil(uint64_t deadline) {
#if defined(__linux__)
  // An absolute deadline: a sleep cut short by a signal resumes to the same
  // point, and the time taken to get here is not slept again.
  timespec until{static_cast<time_t>(deadline / 1000000000u), static_cast<long>(deadline % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
#else
  uint64_t now = PacingClockNow();
  if (now >= deadline) return;
  // Whole milliseconds, rounded up: late by under one rather than early.
  SDL_Delay(static_cast<Uint32>((deadline - now + 999999u) / 1000000u));
#endif
}

void PaceFrame(FramePacer* pacer, uint64_t interval) {
  uint64_t now = PacingClockNow();
  uint64_t next = pacer->nextPresent;
  if (next != 0 && now < next) {
    SleepUntil(next);
    pacer->nextPresent = next + interval;
  } else if (next != 0 && now - next < interval) {
    pacer->nextPresent = next + interval;
  } else {
    pacer->nextPresent = now + interval;
  }
}

int IdleWaitMilliseconds(bool hasDeadline, uint32_t deadline, uint32_t now) {
  if (!hasDeadline) return -1;
  int32_t left = static_cast<int32_t>(deadline - now);
  return left > 0 ? left : 0;
}
