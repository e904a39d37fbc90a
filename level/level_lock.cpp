#include "level/level_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "platform/file_system.h"

namespace {

// Held for the whole run; closed only by the process's end.
int lockFd = -1;
// Static, because LockLevelFile returns a pointer to it that must outlive the call.
char lockRefusal[160];

void NoteUnlocked(const char* levelFileName, const char* reason) {
  std::fprintf(stderr,
               "Quillmoor: no lock file can be made beside %s (%s); a second editor on this level would not be "
               "stopped\n",
               QuoteForMessage(levelFileName).c_str(), reason);
}

}  // namespace

const char* LockLevelFile(const char* levelFileName) {
  if (lockFd >= 0) return nullptr;
  if (!LevelFoldersHeld()) {
    NoteUnlocked(levelFileName, "its folder is not held");
    return nullptr;
  }
  const std::string name = HiddenBesideLevel(".lock");
  // A FIFO or a device a level pack put under the lock's name is no lock,
  // and a device is not even opened; nor is a link followed.
  std::string notAFile;
  EntryInfo entry;
  int fd = -1;
  if (ReadEntryIn(levelFolders.fileFolder, name.c_str(), entry) && entry.special != nullptr) {
    notAFile = std::string("is ") + entry.special + ", not a file";
  } else {
    fd = OpenLockFileIn(levelFolders.fileFolder, name.c_str());
  }
  if (fd >= 0 && !IsInputFile(fd, notAFile) && !notAFile.empty()) {
    CloseFile(fd);
    fd = -1;
  }
  if (fd < 0) {
    NoteUnlocked(levelFileName, notAFile.empty() ? std::strerror(errno)
                                                 : (ShowForMessage(ShownBesideLevel(name)) + " " + notAFile).c_str());
    return nullptr;
  }
  if (int problem = LockExclusively(fd); problem != 0) {
    CloseFile(fd);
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

bool LevelLockHeld() { return lockFd >= 0; }
