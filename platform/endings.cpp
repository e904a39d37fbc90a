/*
 * Holds the close flag and the registered hooks through which outside events end a run. A close
 * request only sets the flag, which is polled, and wakes a waiting backend; a lost display or an
 * ending session calls its handler at once.
 */
#include "platform/endings.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/file_system.h"

namespace {

volatile std::sig_atomic_t closeRequested = 0;
// Read in signal handlers: a lock-free atomic.
std::atomic<CloseRequestWaker> closeRequestWaker{nullptr};
static_assert(std::atomic<CloseRequestWaker>::is_always_lock_free);
DisplayLostHandler displayLostHandler = nullptr;
SessionEndHandler sessionEndHandler = nullptr;

}  // namespace

void PostOutsideCloseRequest() {
  // Set before the waker runs, so that a wait it ends finds the request already there.
  closeRequested = 1;
  if (CloseRequestWaker waker = closeRequestWaker.load()) waker();
}

void SetCloseRequestWaker(CloseRequestWaker waker) { closeRequestWaker.store(waker); }

bool OutsideCloseRequested() { return closeRequested != 0; }

void SetDisplayLostHandler(DisplayLostHandler handler) { displayLostHandler = handler; }

void ReportDisplayLost() {
  if (displayLostHandler != nullptr) displayLostHandler();
  // No handler, or one that returned: end without touching the display.
  static const char kLine[] = "Quillmoor: the display was lost\n";
  WriteAll(kStandardErrorFile, kLine, sizeof kLine - 1);
  // Skips atexit handlers and static destructors, which could still reach for the dead display.
  std::_Exit(1);
}

void SetSessionEndHandler(SessionEndHandler handler) { sessionEndHandler = handler; }

void ReportSessionEnd() {
  if (sessionEndHandler != nullptr) sessionEndHandler();
}
