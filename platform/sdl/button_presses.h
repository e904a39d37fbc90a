// What the mouse polls of the SDL2 backend report of each button. SDL's own
// state says only whether a button is down at the moment of the poll, so a
// tap that begins and ends between two polls (a touchpad's tap, a quick
// click) would never be seen. The button events, counted as they come in,
// fill that gap: each poll reports one change of a button at most, in the
// order they came, so a press and a release between two polls read as down
// at the next poll and up at the one after, and a release and a press as up
// and then down. A button held across polls reads down at each of them.
// Changes pile up while nothing polls (the tile picker's waits) only as far
// as one whole click after the change the next poll reports; more taps
// between two polls than that are one click.
#pragma once

#include <cstdint>

constexpr int kPressButtons = 8;

struct ButtonPresses {
  uint32_t reported = 0;  // bit i: button i was down at the last poll
  // Per button, the changes that came since and are still to be reported.
  uint8_t owed[kPressButtons] = {};
};

void NoteButtonPress(ButtonPresses* presses, int button);
void NoteButtonRelease(ButtonPresses* presses, int button);
// The buttons this poll reports down, one bit a button, given those down now
// (which count where no change is owed).
uint32_t PollButtons(ButtonPresses* presses, uint32_t downNow);
// Whether the next poll would report a button as changed: a change is owed,
// or the last poll reported a button down (which reads up once let go).
bool ButtonChangeDue(const ButtonPresses* presses);
// Forgets the changes still owed.
void ForgetButtonChanges(ButtonPresses* presses);
