// How a run of the editor ends, and the save that ends it, made at most once
// whichever way it ends: the window's destruction after a close request, a
// lost display or the end of the user's session.
#pragma once

// Saves the level. Returns null on success (or when there is nothing to
// save), else the report naming the rescue file.
const char* SaveLevelAtExit();
// Whether the exit save has begun; a second one must not be made.
bool ExitSaveStarted();

// Why a run ends without going back through its window: the display
// connection was lost (the server is gone, a forwarding dropped), or the
// user's session is ending (logoff or shutdown on Windows).
enum class RunEnd { LostDisplay, SessionEnd };

// The normal save, at most once, one line on standard error, and an
// immediate exit, so no clean-up code talks to a dead display and the system
// does not end the process first. Returns only for the end of a session when
// the exit save had begun already: the system then ends the process after
// it, as it would have.
void EndRun(RunEnd reason);

// Hands EndRun to the platform layer's lost-display and session-end roads.
void WatchForEndings();
