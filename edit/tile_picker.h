// The full-screen tile picker and the busy wait it uses.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Shows tile sheet `sheet` full screen and returns the tile clicked: 1 to
// 255, or 1 when a mouse poll fails. Only a press that begins while the
// picker is open counts; a click on tile 0 or above 255 keeps it open. Esc,
// F12 and a close request (the window's, or a signal's) end it at its next
// pass with the selected tile it had; after F12 or a close the editor closes.
int32_t PickTile(int32_t sheet);

// Spins until at least `milliseconds` have passed on the tick source.
void BusyWait(uint32_t milliseconds);

// The millisecond counter BusyWait reads; tests put their own clock here.
extern DWORD (*busyWaitTicks)();
