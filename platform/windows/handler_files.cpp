// The crash handler's form of the safe replace on Windows: handles and
// calls of the system itself, which a crashed process can still make. Paths
// are whole: the folders on their way are held (platform/file_system.h), so
// they lead where they did at the start.
#include <windows.h>

#include "platform/file_system.h"
#include "platform/safe_replace.h"

// Delete sharing, so that it can be renamed while open; locked, so that no
// cleaner of stale temporaries takes it meanwhile.
bool BeginFileInHandler(intptr_t, char* path, size_t length, unsigned, bool hidden, HandlerFile& file) {
  const DWORD attributes = hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
  for (int attempt = 0; attempt < kHandlerFileTries; ++attempt) {
    HANDLE made = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              attributes, nullptr);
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
  DeleteFileA(path);
}

bool CommitFileInHandler(HandlerFile& file, const char* temporary, const char* target) {
  if (!MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    AbandonFileInHandler(file, temporary);
    return false;
  }
  CloseFileInHandler(file);
  return true;
}

bool MakeFolderInHandler(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return true;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
