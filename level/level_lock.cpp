#include "level/level_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "level/file_names.h"
#include "level/level_files.h"

namespace {

// Held for the whole run; closed only by the process's end.
int lockFd = -1;
char lockRefusal[160];

std::string HiddenNameBeside(const std::string& path, const char* ending) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ending;
}

void NoteUnlocked(const char* levelFileName, const char* reason) {
  std::fprintf(stderr,
               "Quillmoor: no lock file can be made beside %s (%s); a second editor on this level would not be "
               "stopped\n",
               QuoteForMessage(levelFileName).c_str(), reason);
}

}  // namespace

std::string LockFileNameFor(const char* levelFileName) {
  std::string target = LevelTargetPath(levelFileName);
  return target.empty() ? "" : HiddenNameBeside(target, ".lock");
}

const char* LockLevelFile(const char* levelFileName) {
  if (lockFd >= 0) return nullptr;
  std::string name = LockFileNameFor(levelFileName);
  if (name.empty()) {
    NoteUnlocked(levelFileName, "its symbolic links can't be followed");
    return nullptr;
  }
  // Read-only is enough for flock, so a lock file someone else made still
  // works; a link put in its place is not followed.
  int fd = open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    NoteUnlocked(levelFileName, std::strerror(errno));
    return nullptr;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int problem = errno;
    close(fd);
    if (problem == EWOULDBLOCK) {
      std::snprintf(lockRefusal, sizeof lockRefusal, "%s is open in another editor FAILED",
                    ShowForMessage(levelFileName).c_str());
      return lockRefusal;
    }
    NoteUnlocked(levelFileName, std::strerror(problem));
    return nullptr;
  }
  lockFd = fd;
  return nullptr;
}
