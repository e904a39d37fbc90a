// A close request from outside the window (a signal, a console's close)
// wakes no wait of SDL's by itself: this brings an event of its own into
// SDL's queue when one is posted, which ends the backend's waits and is
// then dropped like any event that becomes no window event.
#pragma once

#include <cstdint>

// After SDL's video has started: registers the close request's waker
// (platform/endings.h). The event type it brings, or 0 when it could not
// be set up (the waits then wake for input and display changes alone).
uint32_t StartCloseWake();
// Before SDL's video stops.
void StopCloseWake();
