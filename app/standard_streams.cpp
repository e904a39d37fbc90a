#include "app/standard_streams.h"

#ifdef _WIN32

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A log that grew past this is started afresh.
constexpr long kLongestLog = 1 << 20;

// A windowed program started from Explorer has no standard streams at all;
// one started from a console or with redirections has them.
bool HasStream(std::FILE* stream, DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && _fileno(stream) >= 0;
}

}  // namespace

void SendNoticesToLogWhenDetached() {
  if (HasStream(stderr, STD_ERROR_HANDLE)) return;
  const char* base = std::getenv("LOCALAPPDATA");
  if (base == nullptr || base[0] == 0) return;
  std::string folder = std::string(base) + "\\Quillmoor";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string log = folder + "\\editor.log";
  struct _stat64 info;
  bool tooLong = _stat64(log.c_str(), &info) == 0 && info.st_size > kLongestLog;
  if (std::freopen(log.c_str(), tooLong ? "wb" : "ab", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void UseParentConsoleForOutput() {
  if (HasStream(stdout, STD_OUTPUT_HANDLE)) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stdout);
}

#else

void SendNoticesToLogWhenDetached() {}

void UseParentConsoleForOutput() {}

#endif
