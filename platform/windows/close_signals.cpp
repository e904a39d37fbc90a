// The requests to end in their Windows form: Ctrl+C, Ctrl+Break and the
// console window's close, logoff and shutdown reach a console control
// handler, which turns each into a close request, so the level is saved as
// when the window is closed.
#include <windows.h>

#include "platform/close_signals.h"
#include "platform/endings.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  PostOutsideCloseRequest();
  // For a close, logoff or shutdown the process ends as soon as the handler
  // returns: it waits here while the editor saves and leaves main, which
  // ends the process and this thread with it.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(20000);
  return TRUE;
}

}  // namespace

void InstallCloseSignals() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

void KeepCloseSignalsOffThisThread() {}

void BeginBoxInOwnProcess() {}

void EndBoxInOwnProcess() {}
