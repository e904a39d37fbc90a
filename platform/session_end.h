// The one road for "the user's session is ending" (logoff, shutdown, restart
// on Windows): the system ends the process as soon as its window has been
// told, so the level is saved there and then, not at the loop's next pass.
// The handler saves and ends the process; it returns only when a save has
// already begun (a message box of the exit save is showing), and then the
// system's own ending goes on.
#pragma once

using SessionEndHandler = void (*)();

void SetSessionEndHandler(SessionEndHandler handler);
void ReportSessionEnd();
