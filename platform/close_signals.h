// The signals that ask the editor to end: a hang-up (the terminal closed, an
// SSH session dropped, a logout), Ctrl+C, kill, and every other signal that
// someone sends to end a process (platform/ending_signals.h has the list).
// Each becomes a close request, so the level is saved as when the window is
// closed.
#pragma once

// Installs the handlers and ignores SIGPIPE: after a dropped session,
// standard error may be a pipe that nobody reads any more. A signal the
// editor was started ignoring (nohup) stays ignored.
void InstallCloseSignals();

// Signals that end the session belong to the frame thread: a helper thread
// calls this first. On Windows the console's close events come on a thread
// of their own, and it does nothing.
void KeepCloseSignalsOffThisThread();

// Around a message box that the display library shows from a process of its
// own (SDL forks one on X11, and Wayland's runs a program): each process
// forked in between belongs to the box. It ends when the editor ends,
// however the editor ends, and a close request ends it, so the box closes,
// the call returns and the close goes on. On Windows the box is the
// editor's own, and these do nothing.
void BeginBoxInOwnProcess();
void EndBoxInOwnProcess();
