#include "level/recovery_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_format.h"
#include "level/startup_notices.h"
#include "level/tile_map.h"
#include "platform/close_signals.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"
#include "platform/threads.h"

namespace {

// --- The copy ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

constexpr auto kFirstCopyDelay = std::chrono::seconds(2);
constexpr auto kCopyInterval = std::chrono::seconds(30);
constexpr size_t kPathSize = 4096;
constexpr char kTemporaryEnding[] = "-XXXXXX";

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
  std::thread helper;

  // Made at start-up, so the helper allocates nothing either.
  char copyPath[kPathSize] = {};
  // Its names are made once; each copy begins it again.
  SafeReplace replace;
  unsigned mode = 0644;
  // The copy this run wrote or opened; any other file of that name is left alone.
  bool haveOurs = false;
  uint64_t ours[2] = {};
  bool failureNoted = false;
};

RecoveryCopies copies;

// A crash's copy holds the newest cells, so once a crash handler has begun
// the helper puts no copy in place; a rename it has begun is waited for.
// Lock-free, so a signal handler may use them.
std::atomic<bool> crashBegun{false};
std::atomic<bool> placingCopy{false};

bool IsOurs(const EntryInfo& entry) {
  return copies.haveOurs && entry.identity[0] == copies.ours[0] && entry.identity[1] == copies.ours[1];
}

void TakeAsOurs(const EntryInfo& entry) {
  copies.haveOurs = true;
  copies.ours[0] = entry.identity[0];
  copies.ours[1] = entry.identity[1];
}

// Reads at most limit bytes; false when the file can't be read. More bytes
// than limit - 1 leave bytes at limit, which no level of this width has.
bool ReadBounded(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int fd = OpenWithoutWaiting(path);
  if (fd < 0) return false;
  bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    long n = read(fd, bytes.data() + got, static_cast<unsigned>(limit - got));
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
  return !bytes.empty() && static_cast<int64_t>(bytes.size()) == LevelFileSize(width) && bytes.back() == kLevelEndByte;
}

// A notice from the helper: formatted into a fixed buffer and written, so it
// allocates nothing.
void HelperNotice(const char* what, int problem) {
  char line[kPathSize + 256];
  int length = std::snprintf(line, sizeof line, "Quillmoor: the recovery copy \"%s\" %s (%s)\n", copies.copyPath, what,
                             std::strerror(problem));
  if (length > 0) {
    long ignored = write(2, line, static_cast<unsigned>(length) < sizeof line ? length : sizeof line - 1);
    (void)ignored;
  }
}

// The helper's write: the cells in `writing`, as a level file, through a
// temporary file, flushed to disk, put in the copy's place, and the folder
// flushed. False when nothing was replaced, with the reason in problem (0:
// the file there is not this session's).
bool WriteCopy(int& problem) {
  problem = 0;
  EntryInfo existing;
  if (ReadEntry(copies.copyPath, existing) && !IsOurs(existing)) {
    // Left at start-up with a notice, or put there since: not ours to replace.
    return false;
  }
  SafeReplace& replace = copies.replace;
  if (!BeginReplace(replace)) {
    problem = errno;
    return false;
  }
  // A buffer of the helper's own is the file's bytes.
  EncodeLevelBytes(copies.writing.data(), copies.width, 0, copies.fileBytes.data(), copies.fileBytes.size());
  bool ok = WriteReplace(replace, copies.fileBytes.data(), copies.fileBytes.size());
  if (!ok) AbandonReplace(replace);
  ok = ok && FinishReplace(replace, copies.mode);
  problem = errno;
  if (!ok) return false;
  bool placed = false;
  placingCopy.store(true);
  if (!crashBegun.load()) {
    placed = CommitReplace(replace, copies.mode);
    problem = errno;
    EntryInfo made;
    if (placed && ReadEntry(copies.copyPath, made)) TakeAsOurs(made);
  }
  placingCopy.store(false);
  if (!placed) {
    AbandonReplace(replace);
    // Not a failure: the crash's own copy comes instead.
    if (crashBegun.load()) problem = 0;
    return false;
  }
  return true;
}

// The helper's notice, once per session.
bool WriteCopyOrSayWhy() {
  int problem = 0;
  if (WriteCopy(problem)) return true;
  if (problem != 0 && !copies.failureNoted) HelperNotice("can't be written", problem);
  if (problem != 0) copies.failureNoted = true;
  return false;
}

void RunHelper() {
  KeepCloseSignalsOffThisThread();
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
      if (WriteCopyOrSayWhy()) std::memcpy(copies.written.data(), copies.writing.data(), copies.cellCount);
      copies.anyCopy = true;
      copies.lastCopy = Clock::now();
    }
    lock.lock();
  }
}

// Names in the start-up box are shown whole: the user is to find the file.
constexpr size_t kLongName = 160;

constexpr int kMaxRecoveredNumber = 99;

// NAME.recovered.lvl, then NAME.recovered.1.lvl to NAME.recovered.99.lvl:
// visible, beside the level, a level's ending, and a name no run writes.
std::string RecoveredName(const std::string& target, int number) {
  return number == 0 ? target + ".recovered.lvl" : target + ".recovered." + std::to_string(number) + ".lvl";
}

// A copy that can't be this level is moved out of the way, never over
// another file, so this session keeps copies of its own; the start-up box
// says where it went. what says what the copy is.
void MoveCopyAside(const std::string& copyName, const std::string& target, const char* levelFileName,
                   const std::string& what) {
  std::string moved, problem;
  for (int number = 0; number <= kMaxRecoveredNumber && moved.empty() && problem.empty(); ++number) {
    std::string candidate = RecoveredName(target, number);
    if (RenameWithoutReplacing(copyName.c_str(), candidate.c_str())) {
      moved = candidate;
    } else if (errno != EEXIST) {
      problem = std::strerror(errno);
    }
  }
  if (moved.empty() && problem.empty()) {
    problem = RecoveredName(target, 0) + " to " + RecoveredName(target, kMaxRecoveredNumber) + " all exist";
  }
  std::string text = "The recovery copy " + QuoteForMessage(copyName, kLongName) + " " + what;
  if (!moved.empty()) {
    text += ", so it is not opened: it was moved to " + QuoteForMessage(moved, kLongName) + ".";
  } else {
    text += ", so it is not opened, and it can't be moved aside (" + problem +
            "): it is left as it is, and no recovery copy is kept while it is there.";
  }
  AddStartupNotice(text + " " + QuoteForMessage(levelFileName, kLongName) + " is opened.");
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
  EntryInfo copyInfo;
  if (!ReadEntry(copyName.c_str(), copyInfo)) return nullptr;
  const int32_t width = tileMap.width;
  const size_t levelSize = static_cast<size_t>(LevelFileSize(width));
  std::vector<uint8_t> copy, level;
  // Decided on what the files hold, never on their times: a clock set
  // wrong or a file unpacked with an old time must not hide a copy.
  if (!copyInfo.regular) {
    MoveCopyAside(copyName, target, levelFileName, "is not a file");
    return nullptr;
  }
  if (!ReadBounded(copyName.c_str(), levelSize + 1, copy)) {
    MoveCopyAside(copyName, target, levelFileName, std::string("can't be read (") + std::strerror(errno) + ")");
    return nullptr;
  }
  if (ReadBounded(target.c_str(), levelSize + 1, level) && level == copy) {
    // The level file holds what the copy does: the copy is of no more use.
    std::remove(copyName.c_str());
    return nullptr;
  }
  if (!IsLevelOfWidth(copy, width)) {
    MoveCopyAside(copyName, target, levelFileName, "is not a level of width " + std::to_string(width));
    return nullptr;
  }
  DecodeLevelBytes(copy.data(), 0, copy.size(), tileMap.cells, width);
  copies.opened = true;
  TakeAsOurs(copyInfo);
  std::snprintf(copies.openedText, sizeof copies.openedText,
                "The editor did not end normally last time: the recovery copy %s differs from %s and is opened "
                "instead. %s is kept as a backup when the level is saved.",
                QuoteForMessage(copyName, kLongName).c_str(), QuoteForMessage(levelFileName, kLongName).c_str(),
                QuoteForMessage(levelFileName, kLongName).c_str());
  return copies.openedText;
}

bool RecoveryCopyWasOpened() { return copies.opened; }

void StartRecoveryCopies(const char* levelFileName) {
  if (copies.running || tileMap.cells == nullptr) return;
  std::string target = ResolvedLevelTargetPath(levelFileName);
  std::string copyName = target.empty() ? "" : HiddenNameBeside(target, ".recovery");
  if (copyName.empty() || copyName.size() + sizeof kTemporaryEnding > kPathSize) {
    std::fprintf(stderr, "Quillmoor: no recovery copy can be kept for %s\n", QuoteForMessage(levelFileName).c_str());
    return;
  }
  std::strcpy(copies.copyPath, copyName.c_str());
  PrepareReplace(copies.replace, copyName, copyName + kTemporaryEnding);
  copies.replace.hidden = true;
  struct stat info;
  copies.mode = stat(target.c_str(), &info) == 0 ? (info.st_mode & 0777) : DefaultFileMode();
  copies.width = tileMap.width;
  copies.cellCount = static_cast<size_t>(tileMap.cellCount);
  copies.latest.assign(tileMap.cells, tileMap.cells + copies.cellCount);
  copies.written = copies.latest;
  copies.writing.assign(copies.cellCount, 0);
  copies.fileBytes.assign(copies.cellCount + 1, 0);
  copies.changed = false;
  copies.stop = false;
  copies.anyCopy = false;
  try {
    copies.helper = std::thread(RunHelper);
  } catch (const std::system_error&) {
    std::fprintf(stderr, "Quillmoor: no recovery copy can be kept for %s (no thread for it)\n",
                 QuoteForMessage(levelFileName).c_str());
    return;
  }
  NameThread(copies.helper, "level-recovery");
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
  copies.helper.join();
  copies.running = false;
}

void RemoveRecoveryCopy() {
  if (!copies.haveOurs || copies.copyPath[0] == 0) return;
  EntryInfo info;
  if (ReadEntry(copies.copyPath, info) && IsOurs(info)) std::remove(copies.copyPath);
  copies.haveOurs = false;
}

const char* RecoveryCopyPath() { return copies.copyPath; }
const char* RecoveryCopyFolder() { return copies.replace.folder.c_str(); }
unsigned RecoveryCopyMode() { return copies.mode; }

bool ClaimRecoveryCopyForCrash() {
  crashBegun.store(true);
  // At most a couple of seconds, in case the helper itself crashed there.
  for (int wait = 0; placingCopy.load() && wait < 2000; ++wait) PauseBriefly();
  if (copies.copyPath[0] == 0) return false;
  EntryInfo entry;
  if (!ReadEntry(copies.copyPath, entry)) return errno == ENOENT;
  return IsOurs(entry);
}

bool KeepLevelInRecoveryCopy(std::string& path, std::string& reason) {
  path.clear();
  if (copies.copyPath[0] == 0 || tileMap.cells == nullptr || tileMap.width != copies.width) return false;
  StopRecoveryCopies();
  path = copies.copyPath;
  std::memcpy(copies.writing.data(), tileMap.cells, copies.cellCount);
  int problem = 0;
  if (WriteCopy(problem)) {
    std::memcpy(copies.written.data(), copies.writing.data(), copies.cellCount);
    return true;
  }
  reason = problem != 0 ? std::strerror(problem) : "a file that is not this session's copy is there";
  return false;
}
