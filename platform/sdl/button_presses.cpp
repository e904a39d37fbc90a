#include "platform/sdl/button_presses.h"

namespace {

// The report of the oldest change, a release or a press, and a whole click
// after it.
constexpr uint8_t kMostOwed = 3;

void NoteChange(ButtonPresses* presses, int button, bool down) {
  if (button < 0 || button >= kPressButtons) return;
  uint8_t& owed = presses->owed[button];
  // Changes alternate, so the state the owed ones end in follows from their number.
  bool reported = (presses->reported >> button & 1) != 0;
  bool last = (owed % 2 == 1) != reported;
  if (down == last) return;
  // Past the limit the newest click goes, leaving the state as it now is.
  if (owed == kMostOwed) {
    --owed;
  } else {
    ++owed;
  }
}

}  // namespace

void NoteButtonPress(ButtonPresses* presses, int button) { NoteChange(presses, button, true); }

void NoteButtonRelease(ButtonPresses* presses, int button) { NoteChange(presses, button, false); }

uint32_t PollButtons(ButtonPresses* presses, uint32_t downNow) {
  uint32_t down = 0;
  for (int button = 0; button < kPressButtons; ++button) {
    uint32_t bit = uint32_t{1} << button;
    bool isDown = (downNow & bit) != 0;
    if (presses->owed[button] > 0) {
      --presses->owed[button];
      isDown = (presses->reported & bit) == 0;
    }
    if (isDown) down |= bit;
  }
  presses->reported = down;
  return down;
}

bool ButtonChangeDue(const ButtonPresses* presses) {
  if (presses->reported != 0) return true;
  for (uint8_t owed : presses->owed) {
    if (owed > 0) return true;
  }
  return false;
}

void ForgetButtonChanges(ButtonPresses* presses) {
  for (uint8_t& owed : presses->owed) owed = 0;
}
