// The one road for "the display connection is gone": the SDL backend's watch
// on its X11 connection and the script's drop-display line both take it. The
// handler saves the level and ends the process; it never returns, so nothing
// talks to the dead display again.
#pragma once

using DisplayLostHandler = void (*)();

void SetDisplayLostHandler(DisplayLostHandler handler);
[[noreturn]] void ReportDisplayLost();
