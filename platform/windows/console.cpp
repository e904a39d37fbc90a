#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace {

// A prompt, a tool or a script that started the program shares its console,
// so the window stays after the program ends.
bool HasConsoleOfItsOwn(HANDLE input) {
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

void KeepOwnConsoleOpen() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!HasConsoleOfItsOwn(input)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Straight to the window: standard output may go elsewhere.
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  static const char kPrompt[] = "Press Enter to close this window.";
  if (screen != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteConsoleA(screen, kPrompt, sizeof kPrompt - 1, &written, nullptr);
    CloseHandle(screen);
  }
  // Read from the console itself: what the C library has buffered already
  // (the rest of the last answer's line) must not count as the Enter.
  SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  char line[256];
  DWORD got = 0;
  while (ReadConsoleA(input, line, sizeof line, &got, nullptr) && got > 0) {
    bool ended = false;
    for (DWORD i = 0; i < got; ++i) ended = ended || line[i] == '\n' || line[i] == '\r';
    if (ended) break;
  }
}

bool InputIsConsole() {
  DWORD mode = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode);
}
