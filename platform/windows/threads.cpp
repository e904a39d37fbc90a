/*
 * Leaves threads unnamed; a brief pause sleeps at least one millisecond.
 */
#include "platform/threads.h"

#include <chrono>

void NameThread(std::thread&, const char*) {}

void PauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
