/*
 * Turns SIGHUP, SIGINT and SIGTERM into a posted close request, and lets a thread block such
 * signals for itself.
 */
#include "platform/close_signals.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

#include "platform/endings.h"

namespace {

// Runs in signal context, so anything added here must be async-signal-safe.
void OnCloseSignal(int) { PostOutsideCloseRequest(); }

}  // namespace

void InstallCloseSignals() {
  struct sigaction action = {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    // What the parent ignores stays ignored: nohup, or a background job's
    // Ctrl+C that belongs to its terminal.
    struct sigaction previous = {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Writing to a broken pipe now fails with EPIPE instead of ending the process.
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Threads the caller starts afterwards inherit this mask.
void KeepCloseSignalsOffThisThread() {
  sigset_t closeSignals;
  sigemptyset(&closeSignals);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) sigaddset(&closeSignals, signal);
  pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);
}
