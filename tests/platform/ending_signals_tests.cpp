// The table of ending signals against the system itself: each signal whose
// default action ends a process (seen by raising it in a child) is in the
// table, and nothing else is.
#include "platform/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Whether the signal, at its default action, ends a process.
bool EndsByDefault(int number) {
  pid_t child = fork();
  if (child == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {  // SIGSTOP and the terminal's stops
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == number;
}

TEST(EndingSignals, AreEverySignalThatEndsAProcess) {
  int count = 0;
  const EndingSignal* signals = EndingSignals(&count);
  for (int number = 1; number <= SIGRTMAX; ++number) {
    // The C library's own, below SIGRTMIN, can't be raised.
    if (number > SIGSYS && number < SIGRTMIN) continue;
    const EndingSignal* listed = nullptr;
    for (int i = 0; i < count; ++i) {
      if (signals[i].number == number) listed = &signals[i];
    }
    EXPECT_EQ(listed != nullptr, EndsByDefault(number)) << "signal " << number;
  }
}

TEST(EndingSignals, AreFoundByTheirNames) {
  const struct {
    const char* name;
    int number;
  } rows[] = {{"TERM", SIGTERM},   {"sigterm", SIGTERM},      {"SigPwr", SIGPWR},        {"IO", SIGIO},
              {"RTMIN", SIGRTMIN}, {"RTMIN+1", SIGRTMIN + 1}, {"RTMAX-1", SIGRTMAX - 1}, {"SIGRTMAX", SIGRTMAX},
              {"KILL", SIGKILL}};
  for (const auto& row : rows) {
    const EndingSignal* found = FindEndingSignal(row.name);
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(found->number, row.number) << row.name;
  }
  for (const char* name : {"", "SIG", "STOP", "CHLD", "RTMIN+99", "TERM ", "9"}) {
    EXPECT_EQ(FindEndingSignal(name), nullptr) << '"' << name << '"';
  }
}

}  // namespace
