#include "platform/crash_signals.h"

#include <signal.h>

namespace {

// Everything the handler uses is worked out before: it may only make
// async-signal-safe calls, so no getenv, no allocation, no stdio.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr const char* kFatalSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", "SIGQUIT"};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct CrashSignals {
  CrashHandler handler;
  struct sigaction previous[kFatalSignalCount];
  bool installed[kFatalSignalCount];
  volatile sig_atomic_t entered;
};

CrashSignals crash;
alignas(16) char alternateStack[64 * 1024];

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  int index = 0;
  while (index < kFatalSignalCount && kFatalSignals[index] != signal) ++index;
  if (index == kFatalSignalCount) return;
  // One rescue per process, even if the handler itself crashes or a second
  // thread fails at the same time.
  if (!crash.entered) {
    crash.entered = 1;
    if (crash.handler != nullptr) crash.handler(kFatalSignalNames[index]);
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
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    if (crash.installed[i]) continue;
    struct sigaction previous = {};
    sigaction(kFatalSignals[i], nullptr, &previous);
    // A quit signal that the parent ignores (a background job) stays ignored.
    if (kFatalSignals[i] == SIGQUIT && previous.sa_handler == SIG_IGN) continue;
    crash.previous[i] = previous;
    sigaction(kFatalSignals[i], &action, nullptr);
    crash.installed[i] = true;
  }
}
