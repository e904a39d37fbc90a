// When the editor crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT),
// the level goes to a rescue file in $TMPDIR (or /tmp) before the process
// dies: a level file of this width, byte for byte, named on standard error.
// The handler then hands the signal on to the handler that was there before
// (a sanitizer's report) or to the default action (a core dump), so the
// crash is still reported. The level file itself is left alone.
#pragma once

// Once the level is loaded: works out the folder and the name, sets up an
// alternate signal stack (a stack overflow must still be rescued) and installs
// the handlers.
void PrepareCrashRescue();

// The name the next rescue will try first (tests).
const char* CrashRescueFileName();
