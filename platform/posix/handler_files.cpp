// The crash handler's form of the safe replace on POSIX systems: only
// async-signal-safe system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/safe_replace.h"

// Made with O_EXCL, never opened through a link someone put there.
bool BeginFileInHandler(char* path, size_t length, unsigned mode, bool, HandlerFile& file) {
  for (int attempt = 0; attempt < kHandlerFileTries; ++attempt) {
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
    NextHandlerFileName(path, length);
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
