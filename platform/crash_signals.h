// Where a crash is caught: on Linux the fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGQUIT, on an alternate stack, so a stack
// overflow is caught too); on Windows an unhandled-exception filter and the
// C runtime's signals. The handler registered here is called at most once per
// process, even when it crashes itself or two threads fail at once, and may
// make async-signal-safe calls only. It names the crash by `what` ("SIGSEGV",
// "an access violation"). Afterwards the crash goes on as it would have: to
// the handler that was there before (a sanitizer's report) or the default
// action (a core dump).
#pragma once

using CrashHandler = void (*)(const char* what);

// Installs the handlers the first time; later calls only change the handler.
void InstallCrashHandler(CrashHandler handler);
