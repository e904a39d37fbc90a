// Starts a program as Explorer does on a double-click: no console, no
// standard handles. Runs under wine for the tests of what such a start
// gives the user (the editor's log).
//   launch_detached.exe "COMMAND LINE" [NAME=VALUE...]
// The assignments go into the program's environment (wine sets its own
// LOCALAPPDATA in a process started from Linux, not in one started here);
// NAME= with nothing after it takes NAME out of it.
// Its arguments are read wide, as Windows gives them, so that a command line
// or a value may hold any letter (a folder named in any language).
// Ends with the program's exit status, or 100 when it could not be started.
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) {
    std::fputs("usage: launch_detached.exe \"COMMAND LINE\" [NAME=VALUE...]\n", stderr);
    return 100;
  }
  for (int i = 2; i < argc; ++i) {
    const std::wstring assignment = argv[i];
    const size_t equals = assignment.find(L'=');
    if (equals == std::wstring::npos) return 100;
    const wchar_t* value = assignment.c_str() + equals + 1;
    SetEnvironmentVariableW(assignment.substr(0, equals).c_str(), value[0] != 0 ? value : nullptr);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every handle null
  PROCESS_INFORMATION process = {};
  std::wstring command = argv[1];
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "launch_detached: the program can't be started (error %lu)\n", GetLastError());
    return 100;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 100;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
