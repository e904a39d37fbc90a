#include "platform/crash_signals.h"

#include <signal.h>

#include "platform/ending_signals.h"

namespace {

// Everything the handler uses is worked out before: it may only make
// async-signal-safe calls, so no getenv, no allocation, no stdio. The crash
// signals are those of platform/ending_signals.h.
constexpr int kMostCrashSignals = 16;

struct CrashSignals {
  CrashHandler handler;
  int count;
  int numbers[kMostCrashSignals];
  const char* names[kMostCrashSignals];
  bool faults[kMostCrashSignals];
  struct sigaction previous[kMostCrashSignals];
  bool installed[kMostCrashSignals];
  volatile sig_atomic_t entered;
};

CrashSignals crash;
alignas(16) char alternateStack[64 * 1024];

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  int index = 0;
  while (index < crash.count && crash.numbers[index] != signal) ++index;
  if (index == crash.count) return;
  // One rescue per process, even if the handler itself crashes or a second
  // thread fails at the same time.
  if (!crash.entered) {
    crash.entered = 1;
    if (crash.handler != nullptr) crash.handler(crash.names[index]);
  }
  // The handler that was there before reports the crash its own way; if it
  // returns, the default action still ends the process.
  const struct sigaction& previous = crash.previous[index];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  // The default action, once the handler returns: a fault happens again, a
  // sent signal is pending again, and the process ends as it would have.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void UseAlternateStack() {
  // A sanitizer may have set one up already; it stays.
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
}

}  // namespace

void InstallCrashHandler(CrashHandler handler) {
  crash.handler = handler;
  UseAlternateStack();
  if (crash.count == 0) {
    int count = 0;
    const EndingSignal* signals = EndingSignals(&count);
    for (int i = 0; i < count && crash.count < kMostCrashSignals; ++i) {
      if (signals[i].ending != SignalEnding::Crash) continue;
      crash.numbers[crash.count] = signals[i].number;
      crash.names[crash.count] = signals[i].name;
      crash.faults[crash.count] = signals[i].fault;
      ++crash.count;
    }
  }
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < crash.count; ++i) {
    if (crash.installed[i]) continue;
    struct sigaction previous = {};
    sigaction(crash.numbers[i], nullptr, &previous);
    // A crash signal that only comes from outside (SIGQUIT) and that the
    // parent ignores (a background job) stays ignored; a fault comes even
    // when ignored, so it is always caught.
    if (!crash.faults[i] && previous.sa_handler == SIG_IGN) continue;
    crash.previous[i] = previous;
    sigaction(crash.numbers[i], &action, nullptr);
    crash.installed[i] = true;
  }
}
