#include "level/recovery_copy.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstCopyDelay = std::chrono::seconds(2);
constexpr auto kCopyInterval = std::chrono::seconds(30);
constexpr size_t kPathSize = 4096;

// Shared between the frame thread and the helper. The frame thread is the
// only one that writes `latest`, always under the mutex, so it may read it
// without; the helper reads it only under the mutex.
struct RecoveryCopies {
  bool running = false;
  bool opened = false;
  char openedText[512] = {};
  int32_t width = 0;
  size_t cellCount = 0;
  std::vector<uint8_t> latest;   // the cells as last handed over
  std::vector<uint8_t> writing;  // the helper's copy of them, row after row
  std::vector<uint8_t> written;  // what the copy on disk holds (or the level file, before any copy)
  std::vector<uint8_t> fileBytes;

  std::mutex mutex;
  std::condition_variable wake;
  bool changed = false;
  bool stop = false;
  Clock::time_point firstChange{};
  Clock::time_point lastCopy{};
  bool anyCopy = false;
  pthread_t helper{};

  // Made at start-up, so the helper allocates nothing either.
  char copyPath[kPathSize] = {};
  char folder[kPathSize] = {};
  char temporary[kPathSize + 8] = {};
  char levelShown[128] = {};
  mode_t mode = 0644;
  // The copy this run wrote or opened; any other file of that name is left alone.
  bool haveOurs = false;
  dev_t ourDevice = 0;
  ino_t ourInode = 0;
  bool failureNoted = false;
};

RecoveryCopies copies;

std::string HiddenNameBeside(const std::string& path, const char* ending) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ending;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads at most limit bytes; false when the file can't be read. More bytes
// than limit - 1 leave bytes at limit, which no level of this width has.
bool ReadBounded(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    ssize_t n = read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return true;
}

bool IsLevelOfWidth(const std::vector<uint8_t>& bytes, int32_t width) {
  return bytes.size() == static_cast<size_t>(width) * kLevelRows + 1 && bytes.back() == 0xFF;
}

bool Newer(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

void Notice(const char* format, const std::string& copyName, const std::string& levelName) {
  std::fprintf(stderr, format, QuoteForMessage(copyName).c_str(), QuoteForMessage(levelName).c_str());
}

// A notice from the helper: formatted into a fixed buffer and written, so it
// allocates nothing.
void HelperNotice(const char* what, int problem) {
  char line[640];
  int length = std::snprintf(line, sizeof line, "Quillmoor: the recovery copy \"%s\" %s (%s)\n", copies.copyPath, what,
                             std::strerror(problem));
  if (length > 0) {
    ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
    (void)ignored;
  }
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The helper's write: the cells in `writing`, as a level file, through a
// temporary file, fsync, rename and the folder's fsync. False when nothing
// was replaced.
bool WriteCopy() {
  struct stat existing;
  if (lstat(copies.copyPath, &existing) == 0 &&
      !(copies.haveOurs && existing.st_dev == copies.ourDevice && existing.st_ino == copies.ourInode)) {
    // Left at start-up with a notice, or put there since: not ours to replace.
    return false;
  }
  std::snprintf(copies.temporary, sizeof copies.temporary, "%s-XXXXXX", copies.copyPath);
  int fd = mkstemp(copies.temporary);
  if (fd < 0) {
    if (!copies.failureNoted) HelperNotice("can't be written", errno);
    copies.failureNoted = true;
    return false;
  }
  // The level file's layout, column after column; a buffer of the helper's
  // own is the file's bytes.
  uint8_t* out = copies.fileBytes.data();
  for (int32_t column = 0; column < copies.width; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) *out++ = copies.writing[column + row * copies.width];
  }
  *out = 0xFF;
  struct stat made;
  bool ok = WriteAll(fd, copies.fileBytes.data(), copies.cellCount + 1) && fchmod(fd, copies.mode) == 0 &&
            fsync(fd) == 0 && fstat(fd, &made) == 0;
  int problem = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    problem = errno;
  }
  if (ok && rename(copies.temporary, copies.copyPath) != 0) {
    ok = false;
    problem = errno;
  }
  if (!ok) {
    unlink(copies.temporary);
    if (!copies.failureNoted) HelperNotice("can't be written", problem);
    copies.failureNoted = true;
    return false;
  }
  copies.haveOurs = true;
  copies.ourDevice = made.st_dev;
  copies.ourInode = made.st_ino;
  int folderFd = open(copies.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

void* RunHelper(void*) {
  // Signals that end the session belong to the frame thread.
  sigset_t closeSignals;
  sigemptyset(&closeSignals);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) sigaddset(&closeSignals, signal);
  pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);

  std::unique_lock<std::mutex> lock(copies.mutex);
  for (;;) {
    copies.wake.wait(lock, [] { return copies.stop || copies.changed; });
    if (copies.stop) break;
    Clock::time_point due = copies.firstChange + kFirstCopyDelay;
    if (copies.anyCopy && copies.lastCopy + kCopyInterval > due) due = copies.lastCopy + kCopyInterval;
    if (copies.wake.wait_until(lock, due, [] { return copies.stop; })) break;
    std::memcpy(copies.writing.data(), copies.latest.data(), copies.cellCount);
    copies.changed = false;
    lock.unlock();
    // Painted and erased again: nothing to copy.
    if (std::memcmp(copies.writing.data(), copies.written.data(), copies.cellCount) != 0) {
      if (WriteCopy()) std::memcpy(copies.written.data(), copies.writing.data(), copies.cellCount);
      copies.anyCopy = true;
      copies.lastCopy = Clock::now();
    }
    lock.lock();
  }
  return nullptr;
}

}  // namespace

std::string RecoveryCopyNameFor(const char* levelFileName) {
  std::string target = LevelTargetPath(levelFileName);
  return target.empty() ? "" : HiddenNameBeside(target, ".recovery");
}

const char* OpenRecoveryCopy(const char* levelFileName) {
  copies.opened = false;
  copies.haveOurs = false;
  std::string target = LevelTargetPath(levelFileName);
  if (target.empty()) return nullptr;
  std::string copyName = HiddenNameBeside(target, ".recovery");
  struct stat copyInfo;
  if (lstat(copyName.c_str(), &copyInfo) != 0) return nullptr;
  const int32_t width = tileMap.width;
  const size_t levelSize = static_cast<size_t>(width) * kLevelRows + 1;
  std::vector<uint8_t> copy, level;
  if (!S_ISREG(copyInfo.st_mode) || !ReadBounded(copyName.c_str(), levelSize + 1, copy)) {
    Notice(
        "Quillmoor: %s can't be read as a recovery copy and is left as it is (no new copy is kept while it is "
        "there); %s is opened\n",
        copyName, levelFileName);
    return nullptr;
  }
  struct stat levelInfo;
  bool levelExists = stat(target.c_str(), &levelInfo) == 0;
  if (levelExists && ReadBounded(target.c_str(), levelSize + 1, level) && level == copy) {
    // The level file holds what the copy does: the copy is of no more use.
    unlink(copyName.c_str());
    return nullptr;
  }
  if (!IsLevelOfWidth(copy, width)) {
    std::fprintf(stderr,
                 "Quillmoor: %s is not a level of width %d and is left as it is (no new copy is kept while it is "
                 "there); %s is opened\n",
                 QuoteForMessage(copyName).c_str(), static_cast<int>(width), QuoteForMessage(levelFileName).c_str());
    return nullptr;
  }
  if (levelExists && !Newer(copyInfo, levelInfo)) {
    Notice(
        "Quillmoor: %s is older than %s and is left as it is (no new copy is kept while it is there); the level "
        "file is opened\n",
        copyName, levelFileName);
    return nullptr;
  }
  for (int32_t column = 0; column < width; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) tileMap.SetCell(column, row, copy[column * kLevelRows + row]);
  }
  copies.opened = true;
  copies.haveOurs = true;
  copies.ourDevice = copyInfo.st_dev;
  copies.ourInode = copyInfo.st_ino;
  std::snprintf(copies.openedText, sizeof copies.openedText,
                "The editor did not end normally last time: the recovery copy %s is newer than %s and is opened "
                "instead. %s is kept as a backup when the level is saved.",
                QuoteForMessage(copyName).c_str(), QuoteForMessage(levelFileName).c_str(),
                QuoteForMessage(levelFileName).c_str());
  return copies.openedText;
}

bool RecoveryCopyWasOpened() { return copies.opened; }

void StartRecoveryCopies(const char* levelFileName) {
  if (copies.running || tileMap.cells == nullptr) return;
  std::string target = LevelTargetPath(levelFileName);
  std::string copyName = target.empty() ? "" : HiddenNameBeside(target, ".recovery");
  std::string folder = target.empty() ? "" : FolderOf(target);
  if (copyName.empty() || copyName.size() + 8 > kPathSize || folder.size() + 1 > kPathSize) {
    std::fprintf(stderr, "Quillmoor: no recovery copy can be kept for %s\n", QuoteForMessage(levelFileName).c_str());
    return;
  }
  std::strcpy(copies.copyPath, copyName.c_str());
  std::strcpy(copies.folder, folder.c_str());
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    copies.mode = info.st_mode & 0777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    copies.mode = 0666 & ~mask;
  }
  copies.width = tileMap.width;
  copies.cellCount = static_cast<size_t>(tileMap.cellCount);
  copies.latest.assign(tileMap.cells, tileMap.cells + copies.cellCount);
  copies.written = copies.latest;
  copies.writing.assign(copies.cellCount, 0);
  copies.fileBytes.assign(copies.cellCount + 1, 0);
  copies.changed = false;
  copies.stop = false;
  copies.anyCopy = false;
  if (pthread_create(&copies.helper, nullptr, RunHelper, nullptr) != 0) {
    std::fprintf(stderr, "Quillmoor: no recovery copy can be kept for %s (no thread for it)\n",
                 QuoteForMessage(levelFileName).c_str());
    return;
  }
  // Named, so that a look at the process tells it from the display's threads.
  pthread_setname_np(copies.helper, "level-recovery");
  copies.running = true;
}

void NoteLevelChanges() {
  if (!copies.running) return;
  if (std::memcmp(tileMap.cells, copies.latest.data(), copies.cellCount) == 0) return;
  {
    std::lock_guard<std::mutex> lock(copies.mutex);
    std::memcpy(copies.latest.data(), tileMap.cells, copies.cellCount);
    if (!copies.changed) copies.firstChange = Clock::now();
    copies.changed = true;
  }
  copies.wake.notify_one();
}

void StopRecoveryCopies() {
  if (!copies.running) return;
  {
    std::lock_guard<std::mutex> lock(copies.mutex);
    copies.stop = true;
  }
  copies.wake.notify_one();
  pthread_join(copies.helper, nullptr);
  copies.running = false;
}

void RemoveRecoveryCopy() {
  if (!copies.haveOurs || copies.copyPath[0] == 0) return;
  struct stat info;
  if (lstat(copies.copyPath, &info) == 0 && info.st_dev == copies.ourDevice && info.st_ino == copies.ourInode) {
    unlink(copies.copyPath);
  }
  copies.haveOurs = false;
}
