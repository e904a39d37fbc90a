// The signals that end a process unless it handles them, and what each is to
// the editor: a close request (the level is saved, then the editor ends) or a
// crash (the level goes to its recovery copy, and the process ends by the
// signal). SIGKILL and SIGSTOP can't be handled, and SIGPIPE is ignored. This
// table is the one list: the close signals' handlers, the crash handler and
// the script's `raise` all read it.
#pragma once

#include <string_view>

enum class SignalEnding { CloseRequest, Crash, Ignored, Kill };

struct EndingSignal {
  int number;
  const char* name;  // as `kill -l` writes it: "SIGTERM", "SIGRTMIN+2"
  SignalEnding ending;
  // Raised by the system on a fault of the process itself, which it delivers
  // even when the signal is ignored or blocked: always handled.
  bool fault;
};

// Every signal whose default action ends the process (on Windows the C
// runtime's six), the real-time ones included. Async-signal-safe once it
// has been called.
const EndingSignal* EndingSignals(int* count);

// The ending signal of that name, with or without "SIG", in any case
// ("term", "SIGRTMIN+2", "RTMAX-1"); nullptr for any other name.
const EndingSignal* FindEndingSignal(std::string_view name);
