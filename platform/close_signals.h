// The signals that ask the editor to end: a hang-up (the terminal closed, an
// SSH session dropped, a logout), Ctrl+C and kill. Each becomes a close
// request, so the level is saved as when the window is closed.
#pragma once

// Installs the handlers and ignores SIGPIPE: after a dropped session,
// standard error may be a pipe that nobody reads any more.
void InstallCloseSignals();

// Signals that end the session belong to the frame thread: a helper thread
// calls this first. On Windows the console's close events come on a thread
// of their own, and it does nothing.
void KeepCloseSignalsOffThisThread();
