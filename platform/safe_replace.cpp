#include "platform/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

bool Fail(SafeReplace& replace, ReplaceStep step) {
  replace.failedStep = step;
  return false;
}

// Closes what is open; true when the close lost nothing.
bool CloseTemporary(SafeReplace& replace) {
  bool closed = true;
  if (replace.stream != nullptr) {
    closed = std::fclose(replace.stream) == 0;
  } else if (replace.fd >= 0) {
    closed = close(replace.fd) == 0;
  }
  replace.stream = nullptr;
  replace.fd = -1;
  return closed;
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kLetterCount = sizeof kLetters - 1;

// The next name to try after one that is taken: the last letter changes.
void NextName(char* path, size_t length) {
  char* last = path + length - 1;
  const char* found = std::strchr(kLetters, *last);
  *last = kLetters[((found != nullptr ? found - kLetters : 0) + 1) % kLetterCount];
}

}  // namespace

void PrepareReplace(SafeReplace& replace, const std::string& target, const std::string& pattern) {
  replace.target = target;
  replace.temporary = pattern;
  replace.folder = FolderOfPath(target.empty() ? pattern : target);
}

bool BeginReplace(SafeReplace& replace) {
  if (replace.temporary.size() >= 6) std::memcpy(&replace.temporary[replace.temporary.size() - 6], "XXXXXX", 6);
  replace.stream = nullptr;
  replace.fd = replace.hidden ? CreateHiddenTemporaryFile(replace.temporary) : CreateTemporaryFile(replace.temporary);
  return replace.fd >= 0 || Fail(replace, kReplaceCreate);
}

bool OpenReplaceStream(SafeReplace& replace) {
  replace.stream = fdopen(replace.fd, "wb");
  return replace.stream != nullptr || Fail(replace, kReplaceWrite);
}

bool WriteReplace(SafeReplace& replace, const void* bytes, size_t size) {
  bool written = replace.stream != nullptr ? std::fwrite(bytes, 1, size, replace.stream) == size
                                           : WriteAll(replace.fd, bytes, size);
  return written || Fail(replace, kReplaceWrite);
}

bool FinishReplace(SafeReplace& replace, unsigned mode) {
  bool ok = true;
  if (replace.stream != nullptr && (std::fflush(replace.stream) != 0 || std::ferror(replace.stream))) {
    ok = Fail(replace, kReplaceWrite);
  } else if (!SetFileMode(replace.fd, mode)) {
    ok = Fail(replace, kReplaceMode);
  } else if (!FlushFileToDisk(replace.fd)) {
    ok = Fail(replace, kReplaceFlush);
  }
  int error = errno;
  if (!CloseTemporary(replace) && ok) {
    ok = Fail(replace, kReplaceWrite);
    error = errno;
  }
  if (!ok) {
    std::remove(replace.temporary.c_str());
    errno = error;
  }
  return ok;
}

bool CommitReplace(SafeReplace& replace, unsigned mode) {
  if (replace.fd >= 0 && !FinishReplace(replace, mode)) return false;
  if (!replace.target.empty()) {
    bool placed = false;
    if (SpecialFileKind(replace.target.c_str()) != nullptr) {
      errno = EINVAL;
    } else {
      placed = ReplaceFileWith(replace.temporary.c_str(), replace.target.c_str());
    }
    if (!placed) {
      AbandonReplace(replace);
      return Fail(replace, kReplaceRename);
    }
  }
  // Makes the rename itself durable; the new file is complete either way.
  FlushFolder(replace.folder);
  return true;
}

bool CommitWithoutReplacing(SafeReplace& replace, const std::string& name) {
  if (!RenameWithoutReplacing(replace.temporary.c_str(), name.c_str())) return Fail(replace, kReplaceRename);
  FlushFolder(replace.folder);
  return true;
}

void AbandonReplace(SafeReplace& replace) {
  int error = errno;
  CloseTemporary(replace);
  std::remove(replace.temporary.c_str());
  errno = error;
}

#ifdef _WIN32

bool BeginFileInHandler(char* path, size_t length, unsigned, bool hidden, HandlerFile& file) {
  const DWORD attributes = hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
  for (int attempt = 0; attempt < kLetterCount; ++attempt) {
    HANDLE made = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      file.handle = reinterpret_cast<intptr_t>(made);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
    NextName(path, length);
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
  HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  bool finished = FlushFileBuffers(handle) != 0;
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

bool CommitFileInHandler(const char* temporary, const char* target, const char*) {
  if (MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileA(temporary);
  return false;
}

#else

// Made with O_EXCL, never opened through a link someone put there.
bool BeginFileInHandler(char* path, size_t length, unsigned mode, bool, HandlerFile& file) {
  for (int attempt = 0; attempt < kLetterCount; ++attempt) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
      // The mode is the one asked for, whatever the umask says.
      if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        close(fd);
        unlink(path);
        return false;
      }
      file.handle = fd;
      return true;
    }
    if (errno != EEXIST) return false;
    NextName(path, length);
  }
  return false;
}

bool WriteFileInHandler(HandlerFile& file, const void* bytes, size_t size) {
  return WriteAll(static_cast<int>(file.handle), bytes, size);
}

bool FinishFileInHandler(HandlerFile& file, const char* path) {
  int fd = static_cast<int>(file.handle);
  bool finished = fsync(fd) == 0;
  if (close(fd) != 0) finished = false;
  file.handle = -1;
  if (!finished) unlink(path);
  return finished;
}

void AbandonFileInHandler(HandlerFile& file, const char* path) {
  close(static_cast<int>(file.handle));
  file.handle = -1;
  unlink(path);
}

bool CommitFileInHandler(const char* temporary, const char* target, const char* folder) {
  if (rename(temporary, target) != 0) {
    unlink(temporary);
    return false;
  }
  if (folder[0] != 0) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  return true;
}

#endif
