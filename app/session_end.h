// What the editor does when the user's session ends under it (logoff or
// shutdown on Windows): the normal save, at most once, one line on standard
// error, and an immediate exit, before the system ends the process itself.
#pragma once

void WatchForSessionEnd();
