// When the editor crashes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT),
// the level is written before the process dies, with async-signal-safe calls
// only: to the recovery copy beside the level (level/recovery_copy.h), so the
// next start offers all of the work; where that can't be written, to a rescue
// file in $TMPDIR, else /tmp. Either is a level file of this width, byte for
// byte, named on standard error. The handler then hands the signal on to the
// handler that was there before (a sanitizer's report) or to the default
// action (a core dump), so the crash is still reported. The level file itself
// is left alone.
#pragma once

// Once the level is loaded and its recovery copies have started: works out
// the names, sets up an alternate signal stack (a stack overflow must still
// be rescued) and installs the handlers.
void PrepareCrashRescue();
