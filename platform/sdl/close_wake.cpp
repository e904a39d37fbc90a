#include "platform/sdl/close_wake.h"

#include <SDL.h>

#include "platform/endings.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/close_signals.h"
#include "platform/threads.h"
#endif

namespace {

Uint32 wakeType = 0;

void PushWake() {
  SDL_Event event{};
  event.type = wakeType;
  SDL_PushEvent(&event);
}

#ifdef _WIN32
// The console's close events come on a thread of the system's, which may
// push the event itself.
void Wake() { PushWake(); }

bool StartWaking() { return true; }
void StopWaking() {}
#else
// A signal handler may only write: a byte down a pipe, to a thread that
// pushes the event (0 tells it to end).
int wakePipe[2] = {-1, -1};
std::thread waker;

void Wake() {
  const char request = 1;
  ssize_t written = write(wakePipe[1], &request, 1);
  (void)written;  // a full pipe has a wake on its way already
}

void PassWakes() {
  KeepCloseSignalsOffThisThread();
  for (;;) {
    char byte = 0;
    ssize_t got = read(wakePipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == 0) return;
    PushWake();
  }
}

bool StartWaking() {
  if (pipe2(wakePipe, O_CLOEXEC) != 0) return false;
  // Never blocks a signal handler.
  fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
  waker = std::thread(PassWakes);
  NameThread(waker, "close-wake");
  return true;
}

void StopWaking() {
  const char end = 0;
  while (write(wakePipe[1], &end, 1) < 0 && errno == EAGAIN) {
    // the thread drains the pipe meanwhile
  }
  if (waker.joinable()) waker.join();
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}
#endif

}  // namespace

uint32_t StartCloseWake() {
  if (wakeType != 0) return wakeType;
  Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1)) return 0;
  wakeType = type;
  if (!StartWaking()) {
    wakeType = 0;
    return 0;
  }
  SetCloseRequestWaker(Wake);
  return wakeType;
}

void StopCloseWake() {
  if (wakeType == 0) return;
  SetCloseRequestWaker(nullptr);
  StopWaking();
  wakeType = 0;
}
