// Starts a program as Explorer does on a double-click: no console, no
// standard handles. Runs under wine for the tests of what such a start
// gives the user (the editor's log).
//   launch_detached.exe "COMMAND LINE" [NAME=VALUE...]
// The assignments go into the program's environment (wine sets its own
// LOCALAPPDATA in a process started from Linux, not in one started here).
// Ends with the program's exit status, or 100 when it could not be started.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: launch_detached.exe \"COMMAND LINE\" [NAME=VALUE...]\n", stderr);
    return 100;
  }
  for (int i = 2; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr) return 100;
    SetEnvironmentVariableA(std::string(argv[i], static_cast<size_t>(equals - argv[i])).c_str(), equals + 1);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every handle null
  PROCESS_INFORMATION process = {};
  std::string command = argv[1];
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "launch_detached: %s can't be started (error %lu)\n", argv[1], GetLastError());
    return 100;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 100;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
