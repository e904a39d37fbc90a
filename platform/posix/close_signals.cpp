#include "platform/close_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>

#include "platform/ending_signals.h"
#include "platform/endings.h"

namespace {

// A box's process, as the editor knows it once the process has told its
// number: by a pidfd where the kernel has them, so that a signal can never
// reach another process that got the number after the box's ended, else by
// the number itself.
struct BoxProcess {
  std::atomic<bool> showing{false};
  std::atomic<bool> closing{false};  // a close request came
  std::atomic<int> pidfd{-1};
  std::atomic<pid_t> pid{0};
  pid_t editor = 0;
  int handOver[2] = {-1, -1};  // the box's process writes its number here
  bool forkHandlersInstalled = false;
};

BoxProcess box;

void EndBoxProcess() {
#ifdef SYS_pidfd_send_signal
  int pidfd = box.pidfd.load();
  if (pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    return;
  }
#endif
  // The box holds nothing that needs saving: SIGKILL, which a box's process
  // that inherited an ignored SIGTERM can't ignore.
  pid_t pid = box.pid.load();
  if (pid > 0) kill(pid, SIGKILL);
}

void OnCloseSignal(int) {
  int savedErrno = errno;
  PostOutsideCloseRequest();
  box.closing.store(true);
  EndBoxProcess();
  errno = savedErrno;
}

void BeforeFork() {
  if (!box.showing.load()) return;
  if (pipe2(box.handOver, O_CLOEXEC) != 0) box.handOver[0] = box.handOver[1] = -1;
}

// In the editor: learns the number of the process just forked, once it is
// set up to die with the editor.
void AfterForkInEditor() {
  if (!box.showing.load() || box.handOver[0] < 0) return;
  close(box.handOver[1]);
  pid_t child = 0;
  ssize_t got;
  do {
    got = read(box.handOver[0], &child, sizeof child);
  } while (got < 0 && errno == EINTR);
  close(box.handOver[0]);
  box.handOver[0] = box.handOver[1] = -1;
  if (got != sizeof child) return;  // it ended before it told
  int pidfd = -1;
#ifdef SYS_pidfd_open
  // Not reaped before the box's call returns, so the number is still its own.
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#endif
  if (pidfd >= 0) {
    int previous = box.pidfd.exchange(pidfd);
    if (previous >= 0) close(previous);
  } else {
    box.pid.store(child);
  }
  // A close request that came after the fork, while the number was unknown.
  if (box.closing.load()) EndBoxProcess();
}

// In the box's process, where only async-signal-safe calls may be made: the
// signals at their defaults (none of the editor's handlers may run here:
// no close request, no rescue of a level), an end with the editor, and its
// number to the editor. A close request that came before the fork ends it
// here.
void AfterForkInBox() {
  if (!box.showing.load() || box.handOver[0] < 0) return;
  int count = 0;
  const EndingSignal* signals = EndingSignals(&count);
  for (int i = 0; i < count; ++i) {
    if (signals[i].ending != SignalEnding::CloseRequest && signals[i].ending != SignalEnding::Crash) continue;
    struct sigaction current = {};
    if (sigaction(signals[i].number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signals[i].number, &fallback, nullptr);
  }
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // The editor ended before the line above.
  if (getppid() != box.editor) _exit(1);
  close(box.handOver[0]);
  pid_t self = getpid();
  ssize_t written = write(box.handOver[1], &self, sizeof self);
  (void)written;
  close(box.handOver[1]);
  if (box.closing.load()) _exit(1);
}

}  // namespace

void InstallCloseSignals() {
  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  int count = 0;
  const EndingSignal* signals = EndingSignals(&count);
  for (int i = 0; i < count; ++i) {
    if (signals[i].ending == SignalEnding::Ignored) sigaction(signals[i].number, &ignore, nullptr);
    if (signals[i].ending != SignalEnding::CloseRequest) continue;
    // What the parent ignores stays ignored: nohup, or a background job's
    // Ctrl+C that belongs to its terminal. A handler that something in the
    // process set up before (a preloaded profiler's SIGPROF) stays too.
    struct sigaction previous = {};
    if (sigaction(signals[i].number, nullptr, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) continue;
    sigaction(signals[i].number, &action, nullptr);
  }
}

void KeepCloseSignalsOffThisThread() {
  // The close requests, and the crashes and the ignored signal that only
  // ever come from outside. A fault is the faulting thread's own.
  sigset_t closeSignals;
  sigemptyset(&closeSignals);
  int count = 0;
  const EndingSignal* signals = EndingSignals(&count);
  for (int i = 0; i < count; ++i) {
    if (signals[i].ending != SignalEnding::Kill && !signals[i].fault) sigaddset(&closeSignals, signals[i].number);
  }
  pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);
}

void BeginBoxInOwnProcess() {
  if (!box.forkHandlersInstalled) {
    int count = 0;
    EndingSignals(&count);  // filled here, not in the box's process
    box.forkHandlersInstalled = pthread_atfork(BeforeFork, AfterForkInEditor, AfterForkInBox) == 0;
  }
  box.editor = getpid();
  box.showing.store(true);
}

void EndBoxInOwnProcess() {
  box.showing.store(false);
  box.pid.store(0);
  int pidfd = box.pidfd.exchange(-1);
  if (pidfd >= 0) close(pidfd);
}
