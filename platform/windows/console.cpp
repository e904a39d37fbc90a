#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/windows/wide_text.h"

namespace {

// A prompt, a tool or a script that started the program shares its console,
// so the window stays after the program ends.
bool HasConsoleOfItsOwn(HANDLE input) {
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) return false;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

void KeepOwnConsoleOpen() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!HasConsoleOfItsOwn(input)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // Straight to the window: standard output may go elsewhere.
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen != INVALID_HANDLE_VALUE) {
    WriteToConsole(screen, "Press Enter to close this window.");
    CloseHandle(screen);
  }
  // Read from the console itself: what the C library has buffered already
  // (the rest of the last answer's line) must not count as the Enter.
  SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  wchar_t line[256];
  DWORD got = 0;
  while (ReadConsoleW(input, line, 256, &got, nullptr) && got > 0) {
    bool ended = false;
    for (DWORD i = 0; i < got; ++i) ended = ended || line[i] == L'\n' || line[i] == L'\r';
    if (ended) break;
  }
}

bool ReadConsoleAnswer(std::FILE* in, std::string& line, bool& ended) {
  const int fd = _fileno(in);
  HANDLE input = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) return false;
  // Few enough units that their UTF-8 keeps to the part's limit, and room
  // for the second half of a pair.
  constexpr DWORD kUnits = kAnswerPartLimit / 3 - 1;
  wchar_t units[kUnits + 1];
  DWORD got = 0;
  // Nothing read is the end too: Ctrl+C or Ctrl+Break ended the read.
  if (!ReadConsoleW(input, units, kUnits, &got, nullptr) || got == 0 || units[0] == 0x1A) {
    ended = true;
    return true;
  }
  DWORD more = 0;
  if (IsHighSurrogate(units[got - 1]) && ReadConsoleW(input, units + got, 1, &more, nullptr)) got += more;
  line = Utf8Text(units, got);
  return true;
}

bool InputIsConsole() {
  DWORD mode = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode);
}
