// A fault reaches an unhandled-exception filter; abort() and raise() reach
// the C runtime's signal handlers. <windows.h> is never included beside the
// platform layer's stand-in headers, which declare the same names.
#include <windows.h>

#include <csignal>

#include "platform/crash_signals.h"

namespace {

constexpr int kCrtSignals[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kCrtSignalNames[] = {"SIGSEGV", "SIGILL", "SIGFPE", "SIGABRT"};

// Everything is laid out before: a crashed process may have a broken heap.
struct CrashSignals {
  CrashHandler handler;
  volatile LONG entered;
  bool installed;
  LPTOP_LEVEL_EXCEPTION_FILTER previous;
};

CrashSignals crash;

void Rescue(const char* what) {
  if (InterlockedExchange(&crash.entered, 1) != 0) return;
  if (crash.handler != nullptr) crash.handler(what);
}

const char* DescribeException(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "an access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "a stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "an illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "a division by zero";
    default:
      return "an exception";
  }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  Rescue(DescribeException(info->ExceptionRecord->ExceptionCode));
  // The filter that was there before (the C runtime's) reports the crash.
  return crash.previous != nullptr ? crash.previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

void OnCrtSignal(int signal) {
  int index = 0;
  while (index < 3 && kCrtSignals[index] != signal) ++index;  // the last is SIGABRT
  Rescue(kCrtSignalNames[index]);
  // The default action then ends the process as it would have.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void InstallCrashHandler(CrashHandler handler) {
  crash.handler = handler;
  if (crash.installed) return;
  // Room on the stack for the filter when the stack itself overflowed.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  crash.previous = SetUnhandledExceptionFilter(OnUnhandledException);
  for (int signal : kCrtSignals) std::signal(signal, OnCrtSignal);
  crash.installed = true;
}
