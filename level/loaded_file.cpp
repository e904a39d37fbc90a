/*
 * Holds one snapshot of the level file and compares the file on disk with it, by identity first
 * and by bytes only when that matches. Loading and saving replace the snapshot; ChangedSinceLoaded
 * only reads it. An opened file whose identity can't be read counts as changed.
 */
#include "level/loaded_file.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "level/level_folders.h"
#include "level/level_format.h"
#include "level/level_settings.h"
#include "platform/file_system.h"

namespace {

constexpr int64_t kLargestLevelSize = LevelFileSize(kMaxLevelWidth);

struct LoadedFile {
  bool exists = false;
  FileIdentity identity;
  bool haveBytes = false;
  std::vector<unsigned char> bytes;
};
LoadedFile loadedFile;

}  // namespace

bool ReadWholeFile(int fd, int64_t size, std::vector<unsigned char>& bytes) {
  bytes.assign(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    // A read may bring fewer bytes than asked, so the next starts at done; 0 here means the file
    // ended before size.
    long got = ReadAt(fd, bytes.data() + done, bytes.size() - done, static_cast<long long>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

int OpenLevelFile() {
  std::string problem;
  int fd = OpenInputFileIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), problem);
  if (fd < 0 && !problem.empty()) errno = EINVAL;
  return fd;
}

void RememberLoadedFile(int fd) {
  // Cleared first, so after a failure below any file that opens later counts as changed.
  loadedFile = LoadedFile{};
  if (fd < 0 || !ReadFileIdentity(fd, loadedFile.identity)) return;
  loadedFile.exists = true;
  if (loadedFile.identity.size <= kLargestLevelSize) {
    loadedFile.haveBytes = ReadWholeFile(fd, loadedFile.identity.size, loadedFile.bytes);
  }
}

bool ChangedSinceLoaded() {
  int fd = OpenLevelFile();
  if (fd < 0) return false;
  FileIdentity now;
  bool changed = !ReadFileIdentity(fd, now) || !loadedFile.exists || !(now == loadedFile.identity);
  // Larger files are judged by identity alone, as their bytes were never kept.
  if (!changed && now.size <= kLargestLevelSize) {
    std::vector<unsigned char> bytes;
    changed = !loadedFile.haveBytes || !ReadWholeFile(fd, now.size, bytes) || bytes != loadedFile.bytes;
  }
  CloseFile(fd);
  return changed;
}

void RememberSavedFile() {
  int saved = OpenLevelFile();
  // A failed open passes -1, which leaves the snapshot empty.
  RememberLoadedFile(saved);
  if (saved >= 0) CloseFile(saved);
}
