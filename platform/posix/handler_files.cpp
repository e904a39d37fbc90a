// The crash handler's form of the safe replace on POSIX systems: only
// async-signal-safe system calls (flock is a plain system call too).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

int FolderFd(intptr_t folder) { return folder == kNoHeldFolder ? AT_FDCWD : static_cast<int>(folder); }

}  // namespace

// Made with O_EXCL, never opened through a link someone put there.
bool BeginFileInHandler(intptr_t folder, char* path, size_t length, unsigned mode, bool, HandlerFile& file) {
  for (int attempt = 0; attempt < kHandlerFileTries; ++attempt) {
    int fd =
        openat(FolderFd(folder), path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
      // The mode is the one asked for, whatever the umask says; the lock
      // keeps a cleaner of stale temporaries away. Where the file system
      // has no locks, no cleaner can lock the file either: it goes unlocked.
      if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)) {
        close(fd);
        unlinkat(FolderFd(folder), path, 0);
        return false;
      }
      file.handle = fd;
      file.folder = folder;
      return true;
    }
    if (errno != EEXIST || length == 0) return false;
    NextHandlerFileName(path, length);
  }
  return false;
}

bool WriteFileInHandler(HandlerFile& file, const void* bytes, size_t size) {
  return WriteAll(static_cast<int>(file.handle), bytes, size);
}

bool FinishFileInHandler(HandlerFile& file, const char* path) {
  if (fsync(static_cast<int>(file.handle)) == 0) return true;
  AbandonFileInHandler(file, path);
  return false;
}

void CloseFileInHandler(HandlerFile& file) {
  close(static_cast<int>(file.handle));
  file.handle = -1;
}

void AbandonFileInHandler(HandlerFile& file, const char* path) {
  CloseFileInHandler(file);
  unlinkat(FolderFd(file.folder), path, 0);
}

bool CommitFileInHandler(HandlerFile& file, const char* temporary, const char* target) {
  const int folder = FolderFd(file.folder);
  if (renameat(folder, temporary, folder, target) != 0) {
    AbandonFileInHandler(file, temporary);
    return false;
  }
  if (file.folder != kNoHeldFolder) fsync(folder);
  CloseFileInHandler(file);
  return true;
}

bool MakeFolderInHandler(const char* path) {
  if (mkdir(path, 0700) == 0) return true;
  struct stat info;
  return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
