#include "platform/ending_signals.h"

#include <signal.h>

#include <cstdio>

namespace {

using enum SignalEnding;

// A request to end, from a person or a program (a hang-up, Ctrl+C, kill, a
// UPS daemon's SIGPWR, a batch system's SIGXCPU before its SIGKILL, any
// program's user or real-time signal), or a limit reached that the process
// outlives (SIGXFSZ: the write fails with EFBIG, which the save reports): the
// process is sound, so the level is saved. A crash comes from a fault of the
// process or says it is in a state it should not be in.
constexpr EndingSignal kNamed[] = {
    {SIGHUP, "SIGHUP", CloseRequest, false},
    {SIGINT, "SIGINT", CloseRequest, false},
    {SIGQUIT, "SIGQUIT", Crash, false},
    {SIGILL, "SIGILL", Crash, true},
    {SIGTRAP, "SIGTRAP", Crash, true},
    {SIGABRT, "SIGABRT", Crash, true},
    {SIGBUS, "SIGBUS", Crash, true},
    {SIGFPE, "SIGFPE", Crash, true},
    {SIGKILL, "SIGKILL", Kill, false},
    {SIGUSR1, "SIGUSR1", CloseRequest, false},
    {SIGSEGV, "SIGSEGV", Crash, true},
    {SIGUSR2, "SIGUSR2", CloseRequest, false},
    {SIGPIPE, "SIGPIPE", Ignored, false},
    {SIGALRM, "SIGALRM", CloseRequest, false},
    {SIGTERM, "SIGTERM", CloseRequest, false},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", CloseRequest, false},
#endif
    {SIGXCPU, "SIGXCPU", CloseRequest, false},
    {SIGXFSZ, "SIGXFSZ", CloseRequest, false},
    {SIGVTALRM, "SIGVTALRM", CloseRequest, false},
    {SIGPROF, "SIGPROF", CloseRequest, false},
    {SIGIO, "SIGIO", CloseRequest, false},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR", CloseRequest, false},
#endif
    {SIGSYS, "SIGSYS", Crash, true},
};
constexpr int kNamedCount = sizeof kNamed / sizeof kNamed[0];
// The real-time signals are numbers known only when the program runs.
constexpr int kMostRealTime = 64;

struct Table {
  int count = 0;
  EndingSignal signals[kNamedCount + kMostRealTime];
  char realTimeNames[kMostRealTime][24];
};

// Named as `kill -l` names them: SIGRTMIN, SIGRTMIN+1 up to the middle, then
// down from SIGRTMAX.
void AddRealTimeSignals(Table* table) {
  const int first = SIGRTMIN, last = SIGRTMAX;
  for (int number = first; number <= last && number - first < kMostRealTime; ++number) {
    char* name = table->realTimeNames[number - first];
    const size_t room = sizeof table->realTimeNames[0];
    const int fromFirst = number - first, fromLast = last - number;
    if (fromFirst == 0) {
      std::snprintf(name, room, "SIGRTMIN");
    } else if (fromLast == 0) {
      std::snprintf(name, room, "SIGRTMAX");
    } else if (fromFirst <= (last - first) / 2) {
      std::snprintf(name, room, "SIGRTMIN+%d", fromFirst);
    } else {
      std::snprintf(name, room, "SIGRTMAX-%d", fromLast);
    }
    table->signals[table->count++] = {number, name, CloseRequest, false};
  }
}

bool Fill(Table* table) {
  for (const EndingSignal& signal : kNamed) table->signals[table->count++] = signal;
  AddRealTimeSignals(table);
  return true;
}

}  // namespace

const EndingSignal* EndingSignals(int* count) {
  // Made once, by whichever thread comes first; read-only afterwards, so a
  // signal handler may read it.
  static Table table;
  static const bool filled = Fill(&table);
  (void)filled;
  *count = table.count;
  return table.signals;
}
