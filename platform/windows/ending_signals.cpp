// Windows' C runtime has six signals, raised only from inside the process;
// from outside, Windows sends console events instead (close_signals.cpp).
#include "platform/ending_signals.h"

#include <csignal>

namespace {

using enum SignalEnding;

// The runtime's default for SIGINT and SIGTERM ends the process at once.
constexpr EndingSignal kSignals[] = {
    {SIGINT, "SIGINT", Kill, false}, {SIGILL, "SIGILL", Crash, true},   {SIGABRT, "SIGABRT", Crash, true},
    {SIGFPE, "SIGFPE", Crash, true}, {SIGSEGV, "SIGSEGV", Crash, true}, {SIGTERM, "SIGTERM", Kill, false},
};

}  // namespace

const EndingSignal* EndingSignals(int* count) {
  *count = sizeof kSignals / sizeof kSignals[0];
  return kSignals;
}
