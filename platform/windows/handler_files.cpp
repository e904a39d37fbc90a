// The crash handler's form of the safe replace on Windows: handles and
// calls of the system itself, which a crashed process can still make.
#include <windows.h>

#include "platform/safe_replace.h"

// On success path holds the name that was really made, which may differ from the one passed in,
// and file owns the open handle.
bool BeginFileInHandler(char* path, size_t length, unsigned, bool hidden, HandlerFile& file) {
  const DWORD attributes = hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
  for (int attempt = 0; attempt < kHandlerFileTries; ++attempt) {
    HANDLE made = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      file.handle = reinterpret_cast<intptr_t>(made);
      return true;
    }
    // Only a taken name is worth another try; other failures would meet the next name too.
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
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
  HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  bool finished = FlushFileBuffers(handle) != 0;
  // The handle is closed even after a failed flush, and before the delete: it was opened without
  // sharing, so the file can't be deleted while it is open.
  if (!CloseHandle(handle)) finished = false;
  file.handle = -1;
  if (!finished) DeleteFileA(path);
  return finished;
}

void AbandonFileInHandler(HandlerFile& file, const char* path) {
  CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
  DeleteFileA(path);
}

// The temporary file is gone either way, moved onto the target or deleted.
bool CommitFileInHandler(const char* temporary, const char* target, const char*) {
  if (MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileA(temporary);
  return false;
}
