// The notice line: a short line under the view saying what an edit just did
// or why nothing happened ("12 x 4 cells copied", "nothing selected"),
// shown for 3 seconds of the real clock, whether or not the status line is
// shown; a new notice replaces the one shown. QUILLMOOR_NOTICE_MS sets the
// time for a run, in milliseconds (0 to 86,400,000), so that tests need not
// wait for it. An idle editor's wait for input ends when a notice's time
// is over (WakeIdleWaitBy, platform/platform.h), so it goes by itself.
// Nothing is allocated.
#pragma once

#include <cstdint>

void ShowNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The notice due now, or null once its time is over.
const char* CurrentNotice();

// Draws the notice due now, if any, on its line of the band under the view.
void DrawNoticeLine();
