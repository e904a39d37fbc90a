// The crash handler's form of the safe replace on Windows: handles and
// calls of the system itself, which a crashed process can still make. Paths
// are whole: the folders on their way are held (platform/file_system.h), so
// they lead where they did at the start.
#include <windows.h>

#include "platform/file_system.h"
#include "platform/safe_replace.h"
#include "platform/windows/wide_text.h"

namespace {

// A path's wide form on the stack: UTF-16 has no more units than UTF-8 has
// bytes, and the crash rescue's paths keep to 4 x MAX_PATH bytes and a
// record's ending.
struct WidePath {
  wchar_t text[4 * MAX_PATH + 16];
  bool made;
  explicit WidePath(const char* path) : made(WideTextInto(path, text, sizeof text / sizeof text[0])) {}
};

}  // namespace

// Delete sharing, so that it can be renamed while open; locked, so that no
// cleaner of stale temporaries takes it meanwhile.
bool BeginFileInHandler(intptr_t, char* path, size_t length, unsigned, bool hidden, HandlerFile& file) {
  const DWORD attributes = hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
  for (int attempt = 0; attempt < kHandlerFileTries; ++attempt) {
    WidePath wide(path);
    if (!wide.made) return false;
    HANDLE made = CreateFileW(wide.text, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, attributes, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      OVERLAPPED whole = {};
      LockFileEx(made, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
      file.handle = reinterpret_cast<intptr_t>(made);
      file.folder = kNoHeldFolder;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS || length == 0) return false;
    NextHandlerFileName(path, length);
  }
  return false;
}

bool WriteFileInHandler(HandlerFile& file, const void* bytes, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    DWORD written = 0;
    // A write may take fewer bytes than asked, so the loop moves on by what was written. Zero
    // progress counts as failure, or the loop would not end.
    if (!WriteFile(reinterpret_cast<HANDLE>(file.handle), at, static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return false;
    }
    at += written;
    size -= written;
  }
  return true;
}

bool FinishFileInHandler(HandlerFile& file, const char* path) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(file.handle))) return true;
  AbandonFileInHandler(file, path);
  return false;
}

void CloseFileInHandler(HandlerFile& file) {
  CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
}

void AbandonFileInHandler(HandlerFile& file, const char* path) {
  CloseFileInHandler(file);
  WidePath wide(path);
  if (wide.made) DeleteFileW(wide.text);
}

bool CommitFileInHandler(HandlerFile& file, const char* temporary, const char* target) {
  WidePath from(temporary), to(target);
  if (!from.made || !to.made || !MoveFileExW(from.text, to.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    AbandonFileInHandler(file, temporary);
    return false;
  }
  CloseFileInHandler(file);
  return true;
}

bool MakeFolderInHandler(const char* path) {
  WidePath wide(path);
  if (!wide.made) return false;
  if (CreateDirectoryW(wide.text, nullptr)) return true;
  DWORD attributes = GetFileAttributesW(wide.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
