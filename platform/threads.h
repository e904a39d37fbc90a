// What a helper thread asks of the system, where systems differ.
#pragma once

#include <thread>

// Names the thread, so that a look at the process tells it from the
// display's threads; where the system has no names, nothing.
void NameThread(std::thread& thread, const char* name);

// Waits about a millisecond. Async-signal-safe where signals exist: a crash
// handler waits with it.
void PauseBriefly();
