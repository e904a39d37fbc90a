// The hooks by which a run is told to end from outside its own loop, each
// with one road: a close request, a lost display, the end of the session.
// What the editor then does (saving the level once) is registered here by
// the application, so this layer never depends on it.
#pragma once

// Close requests from outside the window: a signal asking the editor to end
// (the terminal hung up, the session is logging out, a kill). Posting is
// async-signal-safe. The message queue turns a request into WM_CLOSE, and the
// tile picker ends its modal loop when it sees one, so the level is saved the
// normal way.
void PostOutsideCloseRequest();
// Stays true once posted: the close is on its way.
bool OutsideCloseRequested();
// What ends a backend's wait for events when a close request is posted: the
// SDL2 backend's waits wake for nothing else, never by a timeout. It runs
// where the request is posted, in a signal handler or on the console's own
// thread, so it must be async-signal-safe. Null: none.
using CloseRequestWaker = void (*)();
void SetCloseRequestWaker(CloseRequestWaker waker);

// The one road for "the display connection is gone": the SDL backend's watch
// on its X11 connection and the script's drop-display line both take it. The
// handler saves the level and ends the process; it never returns, so nothing
// talks to the dead display again.
using DisplayLostHandler = void (*)();

void SetDisplayLostHandler(DisplayLostHandler handler);
[[noreturn]] void ReportDisplayLost();

// The one road for "the user's session is ending" (logoff, shutdown, restart
// on Windows): the system ends the process as soon as its window has been
// told, so the level is saved there and then, not at the loop's next pass.
// The handler saves and ends the process; it returns only when a save has
// already begun (a message box of the exit save is showing), and then the
// system's own ending goes on.
using SessionEndHandler = void (*)();

void SetSessionEndHandler(SessionEndHandler handler);
void ReportSessionEnd();
