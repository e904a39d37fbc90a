#include "platform/threads.h"

#include <pthread.h>

#include <ctime>

void NameThread(std::thread& thread, const char* name) {
#ifdef __linux__
  pthread_setname_np(thread.native_handle(), name);
#else
  (void)thread;
  (void)name;
#endif
}

// nanosleep may be called from a signal handler.
void PauseBriefly() {
  timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
}
