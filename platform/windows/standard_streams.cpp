#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "platform/system_text.h"
#include "platform/windows/wide_text.h"

namespace {

// A log that grew past this is started afresh.
constexpr long kLongestLog = 1 << 20;

// A windowed program started from Explorer has no standard streams at all;
// one started from a console or with redirections has them.
bool HasStream(std::FILE* stream, DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && _fileno(stream) >= 0;
}

// Makes stream (standard output or error, descriptor fd) write to the file
// name, opened with flags. A windowed program started without streams has
// them with no descriptor (-2), and freopen refuses such a stream, at least
// under wine: the file goes under the descriptor instead, and the stream is
// given that descriptor.
bool PointStreamAt(std::FILE* stream, int fd, DWORD which, const wchar_t* name, int flags) {
  int opened = _wopen(name, flags | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (opened < 0) return false;
  if (opened != fd) {
    bool moved = _dup2(opened, fd) == 0;
    _close(opened);
    if (!moved) return false;
  }
  SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  if (_fileno(stream) != fd) {
#ifdef _UCRT
    // The universal C runtime's streams are opaque; its freopen takes them.
    if (_wfreopen(name, L"ab", stream) == nullptr) return false;
#else
    stream->_file = fd;
#endif
  }
  return true;
}

}  // namespace

// The log is in the user's own folder for the kit (UserStateFolder), found
// and written through the wide calls whatever letters the user's name has.
void SendNoticesToLogWhenDetached() {
  if (HasStream(stderr, STD_ERROR_HANDLE)) return;
  const std::string folder = UserStateFolder();
  if (folder.empty() || !MakeFolders(folder)) return;
  const std::wstring log = WideText(JoinPath(folder, "editor.log"));
  struct _stat64 info;
  bool tooLong = _wstat64(log.c_str(), &info) == 0 && info.st_size > kLongestLog;
  if (PointStreamAt(stderr, 2, STD_ERROR_HANDLE, log.c_str(), _O_CREAT | (tooLong ? _O_TRUNC : _O_APPEND))) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

int ShowCommandLineAnswer(const char* text) {
  if (HasStream(stdout, STD_OUTPUT_HANDLE)) {
    int written = PutText(text, stdout);
    return std::fflush(stdout) == 0 && written >= 0 ? 0 : 1;
  }
  // Started from cmd: a windowed program has no console of its own, and cmd
  // does not wait for it, so the answer goes to cmd's console on a line of
  // its own below the prompt cmd has already printed.
  if (AttachConsole(ATTACH_PARENT_PROCESS) && PointStreamAt(stdout, 1, STD_OUTPUT_HANDLE, L"CONOUT$", 0)) {
    int written = PutText("\n", stdout) < 0 ? -1 : PutText(text, stdout);
    return std::fflush(stdout) == 0 && written >= 0 ? 0 : 1;
  }
  // Started without a console (a shortcut, Explorer): a message box.
  MessageBoxW(nullptr, WideText(text).c_str(), L"Quillmoor", MB_OK | MB_ICONINFORMATION);
  return 0;
}
