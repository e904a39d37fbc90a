// The crash rescue in its Windows form. A fault reaches an unhandled-exception
// filter; abort() and raise() reach the C runtime's signal handlers. Either
// writes the level to a rescue file in %TEMP% and names it on standard error,
// then lets the crash go on to be reported as it would have been.
#include <windows.h>

#include <io.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "level/crash_rescue.h"
#include "level/tile_map.h"
#include "platform/file_system.h"

namespace {

constexpr char kNameStart[] = "quillmoor-rescue-";
constexpr int kRandomLetters = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kLetterCount = sizeof kLetters - 1;
constexpr int kCrtSignals[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kCrtSignalNames[] = {"SIGSEGV", "SIGILL", "SIGFPE", "SIGABRT"};

// Everything is laid out before: a crashed process may have a broken heap.
struct CrashRescue {
  char path[MAX_PATH + 64];
  size_t pathLength;
  size_t folderLength;
  const uint8_t* cells;
  int32_t width;
  volatile LONG entered;
  bool installed;
  LPTOP_LEVEL_EXCEPTION_FILTER previous;
  uint8_t chunk[4096];
  char line[MAX_PATH + 256];
};

CrashRescue rescue;

size_t Append(char* to, size_t at, size_t size, const char* text) {
  while (*text != 0 && at + 1 < size) to[at++] = *text++;
  to[at] = 0;
  return at;
}

bool WriteAll(HANDLE file, const void* bytes, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, at, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
    at += written;
    size -= written;
  }
  return true;
}

// CREATE_NEW never opens a file someone put there; a name taken already
// makes the next one be tried.
HANDLE CreateRescueFile() {
  char* last = rescue.path + rescue.pathLength - 1;
  for (int attempt = 0; attempt < kLetterCount; ++attempt) {
    HANDLE file = CreateFileA(rescue.path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    *last = kLetters[(std::strchr(kLetters, *last) - kLetters + 1) % kLetterCount];
  }
  return INVALID_HANDLE_VALUE;
}

// The level file's layout: column after column, each top to bottom, then 0xFF.
bool WriteLevel(HANDLE file) {
  size_t filled = 0;
  for (int32_t column = 0; column < rescue.width; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) {
      rescue.chunk[filled++] = rescue.cells[column + row * rescue.width];
      if (filled == sizeof rescue.chunk) {
        if (!WriteAll(file, rescue.chunk, filled)) return false;
        filled = 0;
      }
    }
  }
  rescue.chunk[filled++] = 0xFF;
  return WriteAll(file, rescue.chunk, filled) && FlushFileBuffers(file);
}

void RescueLevel(const char* what) {
  if (InterlockedExchange(&rescue.entered, 1) != 0) return;
  size_t at = Append(rescue.line, 0, sizeof rescue.line, "Quillmoor: the editor crashed (");
  at = Append(rescue.line, at, sizeof rescue.line, what);
  HANDLE file = CreateRescueFile();
  bool saved = file != INVALID_HANDLE_VALUE && WriteLevel(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (saved) {
    at = Append(rescue.line, at, sizeof rescue.line, "); the level was saved to \"");
    at = Append(rescue.line, at, sizeof rescue.line, rescue.path);
    at = Append(rescue.line, at, sizeof rescue.line, "\"\n");
  } else {
    if (file != INVALID_HANDLE_VALUE) DeleteFileA(rescue.path);
    at = Append(rescue.line, at, sizeof rescue.line, "); the level could not be written to a rescue file in \"");
    rescue.path[rescue.folderLength] = 0;
    at = Append(rescue.line, at, sizeof rescue.line, rescue.path);
    at = Append(rescue.line, at, sizeof rescue.line, "\"; the edits are lost\n");
  }
  _write(_fileno(stderr), rescue.line, static_cast<unsigned>(at));
}

const char* DescribeException(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "an access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "a stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "an illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "a division by zero";
    default:
      return "an exception";
  }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  RescueLevel(DescribeException(info->ExceptionRecord->ExceptionCode));
  // The filter that was there before (the C runtime's) reports the crash.
  return rescue.previous != nullptr ? rescue.previous(info) : EXCEPTION_CONTINUE_SEARCH;
}

void OnCrtSignal(int signal) {
  int index = 0;
  while (index < 3 && kCrtSignals[index] != signal) ++index;  // the last is SIGABRT
  RescueLevel(kCrtSignalNames[index]);
  // The default action then ends the process as it would have.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void PrepareRescuePath() {
  std::string folder = TemporaryFolder();
  if (folder.size() + 64 > sizeof rescue.path) folder = ".";
  std::string start = JoinPath(folder, kNameStart);
  size_t at = Append(rescue.path, 0, sizeof rescue.path, start.c_str());
  rescue.folderLength = folder.size();
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  uint64_t mix = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  for (int i = 0; i < kRandomLetters; ++i) {
    mix = mix * 6364136223846793005u + 1442695040888963407u;
    rescue.path[at++] = kLetters[(mix >> 33) % kLetterCount];
  }
  rescue.path[at] = 0;
  rescue.pathLength = at;
}

}  // namespace

void PrepareCrashRescue() {
  PrepareRescuePath();
  rescue.cells = tileMap.cells;
  rescue.width = tileMap.cells != nullptr ? tileMap.width : 0;
  if (rescue.installed) return;
  // Room on the stack for the filter when the stack itself overflowed.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  rescue.previous = SetUnhandledExceptionFilter(OnUnhandledException);
  for (int signal : kCrtSignals) std::signal(signal, OnCrtSignal);
  rescue.installed = true;
}

const char* CrashRescueFileName() { return rescue.path; }
