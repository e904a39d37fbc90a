#include "level/recovery_copy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/level_format.h"
#include "level/loaded_file.h"
#include "level/startup_notices.h"
#include "level/tile_map.h"
#include "platform/ascii.h"
#include "platform/close_signals.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"
#include "platform/threads.h"

namespace {

// --- The copy ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

constexpr size_t kPathSize = 4096;
constexpr int kMaxRecoveredNumber = 99;

// Shared between the frame thread and the helper. The frame thread is the
// only one that writes `latest`, always under the mutex, so it may read it
// without; the helper reads it only under the mutex.
struct RecoveryCopies {
  bool running = false;
  bool opened = false;
  char openedText[1024] = {};
  // Each buffer has room for the widest level the tile map can hold, as
  // columns come and go during the session, and a width of its own.
  std::vector<uint8_t> latest;   // the cells as last handed over
  std::vector<uint8_t> writing;  // the helper's copy of them, row after row
  std::vector<uint8_t> written;  // what the copy on disk holds (or the level file, before any copy)
  std::vector<uint8_t> fileBytes;
  int32_t latestWidth = 0;
  int32_t writingWidth = 0;
  int32_t writtenWidth = 0;

  std::mutex mutex;
  std::condition_variable wake;
  bool changed = false;
  bool stop = false;
  Clock::time_point firstChange{};
  Clock::time_point lastCopy{};
  bool anyCopy = false;
  std::thread helper;
  std::chrono::milliseconds firstDelay{kFirstCopyDelayMilliseconds};
  std::chrono::milliseconds interval{kCopyIntervalMilliseconds};

  // Made at start-up, so the helper allocates nothing either: the copy's
  // name in the level file's folder and as messages show it, the level
  // file's own name, and a name for a file moved aside.
  char copyName[kPathSize] = {};
  char shownCopy[kPathSize] = {};
  char levelName[512] = {};
  char asideName[kPathSize] = {};
  // The exit's record, named here for the crash handlers.
  char exitRecordName[kPathSize] = {};
  // Its names are made once; each copy begins it again.
  SafeReplace replace;
  unsigned mode = 0644;
  // The copy this run wrote or opened; any other file of that name is moved
  // aside (or, when that failed at start-up, left alone).
  bool haveOurs = false;
  uint64_t ours[2] = {};
  bool leftAlone = false;
  bool failureNoted = false;
};

RecoveryCopies copies;

// A crash's copy holds the newest cells, so once a crash handler has begun
// the helper puts no copy in place; a rename it has begun is waited for.
// Lock-free, so a signal handler may use them.
std::atomic<bool> crashBegun{false};
std::atomic<bool> placingCopy{false};
// Set before the exit begins its record and cleared once it is removed:
// while set, a crash removes it.
std::atomic<bool> exitRecordMayBeThere{false};

bool IsOurs(const EntryInfo& entry) {
  return copies.haveOurs && entry.identity[0] == copies.ours[0] && entry.identity[1] == copies.ours[1];
}

void TakeAsOurs(const EntryInfo& entry) {
  copies.haveOurs = true;
  copies.ours[0] = entry.identity[0];
  copies.ours[1] = entry.identity[1];
}

const HeldFolder& Folder() { return levelFolders.fileFolder; }

// Reads at most limit bytes of name in the level file's folder; false when
// it can't be read. More bytes than limit - 1 leave bytes at limit, which
// no level of this width has.
bool ReadBounded(const char* name, size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::string problem;
  int fd = OpenInputFileIn(Folder(), name, problem);
  if (fd < 0) {
    if (!problem.empty()) errno = EINVAL;
    return false;
  }
  bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    long n = ReadAt(fd, bytes.data() + got, limit - got, static_cast<long long>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      CloseFile(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  CloseFile(fd);
  bytes.resize(got);
  return true;
}

bool IsLevelOfWidth(const std::vector<uint8_t>& bytes, int32_t width) {
  return !bytes.empty() && static_cast<int64_t>(bytes.size()) == LevelFileSize(width) && bytes.back() == kLevelEndByte;
}

size_t CellsOf(int32_t width) { return static_cast<size_t>(width) * kLevelRows; }

// A level file of any width is read whole, one byte more tells a longer file.
size_t LevelReadLimit() { return static_cast<size_t>(LevelFileSize(kMaxLevelWidth)) + 1; }

// Whether the cells being written are what the copy on disk holds.
bool WritingIsWritten() {
  return copies.writingWidth == copies.writtenWidth &&
         std::memcmp(copies.writing.data(), copies.written.data(), CellsOf(copies.writingWidth)) == 0;
}

void TakeWritingAsWritten() {
  std::memcpy(copies.written.data(), copies.writing.data(), CellsOf(copies.writingWidth));
  copies.writtenWidth = copies.writingWidth;
}

// The tile map's cells, at its width now, as the cells to write.
void WriteFromTileMap() {
  std::memcpy(copies.writing.data(), tileMap.cells, static_cast<size_t>(tileMap.cellCount));
  copies.writingWidth = tileMap.width;
}

// A line on standard error from the helper (or the exit): formatted into a
// fixed buffer and written, so it allocates nothing.
void HelperLine(const char* line, int length) {
  if (length <= 0) return;
  WriteAll(kStandardErrorFile, line, std::min(static_cast<size_t>(length), kPathSize * 3 - 1));
}

void HelperNotice(const char* what, int problem) {
  char line[kPathSize * 3];
  HelperLine(line, std::snprintf(line, sizeof line, "Quillmoor: the recovery copy \"%s\" %s (%s)\n", copies.shownCopy,
                                 what, std::strerror(problem)));
}

// NAME.recovered.lvl, then NAME.recovered.1.lvl to NAME.recovered.99.lvl:
// visible, beside the level, a level's ending, and a name no run writes.
void MakeRecoveredName(int number, char* to, size_t size) {
  if (number == 0) {
    std::snprintf(to, size, "%s.recovered.lvl", copies.levelName);
  } else {
    std::snprintf(to, size, "%s.recovered.%d.lvl", copies.levelName, number);
  }
}

// A file put at the copy's name during the session (not this session's
// copy) is moved out of the way as at start-up, never over another file,
// and the copies go on; standard error says where it went. False when it
// stays (said once).
bool MoveForeignFileAside() {
  if (copies.leftAlone) return false;
  int problem = 0;
  for (int number = 0; number <= kMaxRecoveredNumber; ++number) {
    MakeRecoveredName(number, copies.asideName, sizeof copies.asideName);
    if (RenameWithoutReplacingIn(Folder(), copies.copyName, copies.asideName)) {
      char line[kPathSize * 3];
      HelperLine(line, std::snprintf(line, sizeof line,
                                     "Quillmoor: a file was put at the recovery copy's name \"%s\" during the "
                                     "session; it was moved to \"%s%s\", and the recovery copies go on\n",
                                     copies.shownCopy, levelFolders.shownFolder.c_str(), copies.asideName));
      return true;
    }
    if (errno != EEXIST) {
      problem = errno;
      break;
    }
  }
  char line[kPathSize * 3];
  HelperLine(line, std::snprintf(line, sizeof line,
                                 "Quillmoor: a file was put at the recovery copy's name \"%s\" during the session, "
                                 "and it can't be moved aside (%s); no recovery copy is kept while it is there\n",
                                 copies.shownCopy,
                                 problem != 0 ? std::strerror(problem) : "all the names to move it to are taken"));
  copies.leftAlone = true;
  return false;
}

// --- The exit's record ---------------------------------------------------------

// FNV-1a of 64 bits: enough to tell the level a save was writing from any
// other, which is all the record is for.
uint64_t Digest(const uint8_t* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void RemoveExitRecord() {
  if (copies.exitRecordName[0] != 0) RemoveIn(Folder(), copies.exitRecordName);
  exitRecordMayBeThere.store(false);
}

// Written, flushed and put in place (the folder flushed) before the exit
// writes anything else, so that it is on disk before what it names. Not put
// in place once a crash has begun, which then removes it. False when it
// can't be written: the exit goes on, and a kill then leaves an ordinary
// copy.
bool WriteExitRecord(const std::string& text) {
  SafeReplace record;
  PrepareReplaceIn(record, Folder(), copies.exitRecordName, HiddenBesideLevel(kExitSaveTemporaryEnding));
  record.hidden = true;
  record.mode = copies.mode;
  exitRecordMayBeThere.store(true);
  bool ok = BeginReplace(record) && WriteReplace(record, text.data(), text.size()) && FinishReplace(record);
  placingCopy.store(true);
  ok = ok && !crashBegun.load() && CommitReplace(record);
  placingCopy.store(false);
  return ok;
}

// The write: the cells in `writing`, as a level file, through a temporary
// file, flushed to disk, put in the copy's place, and the folder flushed.
// False when nothing was replaced, with the reason in problem (0: the file
// there is not this session's and stays).
bool WriteCopy(int& problem) {
  problem = 0;
  // A file at the copy's name that is not this session's is moved aside, but
  // never once a crash has begun: that is the crash's own copy by now. The
  // crash waits for a move begun already, as for a rename.
  placingCopy.store(true);
  EntryInfo existing;
  const bool blocked = crashBegun.load() || (ReadEntryIn(Folder(), copies.copyName, existing) && !IsOurs(existing) &&
                                             !MoveForeignFileAside());
  placingCopy.store(false);
  if (blocked) return false;
  SafeReplace& replace = copies.replace;
  if (!BeginReplace(replace)) {
    problem = errno;
    return false;
  }
  // A buffer of the helper's own is the file's bytes.
  const size_t size = static_cast<size_t>(LevelFileSize(copies.writingWidth));
  EncodeLevelBytes(copies.writing.data(), copies.writingWidth, 0, copies.fileBytes.data(), size);
  bool ok = WriteReplace(replace, copies.fileBytes.data(), size) && FinishReplace(replace);
  problem = errno;
  if (!ok) return false;
  bool placed = false;
  placingCopy.store(true);
  if (!crashBegun.load()) {
    placed = CommitReplace(replace);
    problem = errno;
    EntryInfo made;
    if (placed && ReadEntryIn(Folder(), copies.copyName, made)) TakeAsOurs(made);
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
    Clock::time_point due = copies.firstChange + copies.firstDelay;
    if (copies.anyCopy && copies.lastCopy + copies.interval > due) due = copies.lastCopy + copies.interval;
    if (copies.wake.wait_until(lock, due, [] { return copies.stop; })) break;
    std::memcpy(copies.writing.data(), copies.latest.data(), CellsOf(copies.latestWidth));
    copies.writingWidth = copies.latestWidth;
    copies.changed = false;
    lock.unlock();
    // Painted and erased again: nothing to copy.
    if (!WritingIsWritten()) {
      if (WriteCopyOrSayWhy()) TakeWritingAsWritten();
      copies.anyCopy = true;
      copies.lastCopy = Clock::now();
    }
    lock.lock();
  }
}

// QUILLMOOR_RECOVERY_DELAYS: "FIRST INTERVAL" in milliseconds, for a run
// that must not wait (tests). Anything else keeps the defaults.
void ReadDelays() {
  copies.firstDelay = std::chrono::milliseconds(kFirstCopyDelayMilliseconds);
  copies.interval = std::chrono::milliseconds(kCopyIntervalMilliseconds);
  const std::string given = EnvironmentValue(kRecoveryDelaysVariable);
  if (given.empty()) return;
  const char* value = given.c_str();
  long long numbers[2] = {};
  int count = 0;
  const char* at = value;
  while (count < 2) {
    while (IsBlank(*at)) ++at;
    if (!(DigitValue(*at, 10) >= 0)) break;
    long long number = 0;
    for (; (DigitValue(*at, 10) >= 0) && number <= 86400000; ++at) number = number * 10 + (*at - '0');
    if ((DigitValue(*at, 10) >= 0)) break;
    numbers[count++] = number;
  }
  while (IsBlank(*at)) ++at;
  if (count != 2 || *at != 0 || numbers[0] > 86400000 || numbers[1] > 86400000) {
    std::fprintf(stderr,
                 "Quillmoor: %s=\"%s\" is not two numbers of milliseconds; the recovery copy waits 2 s and 30 s\n",
                 kRecoveryDelaysVariable, value);
    return;
  }
  copies.firstDelay = std::chrono::milliseconds(numbers[0]);
  copies.interval = std::chrono::milliseconds(numbers[1]);
}

// Names in the start-up box are shown whole: the user is to find the file.
constexpr size_t kLongName = 160;

// A copy that can't be this level is moved out of the way, never over
// another file, so this session keeps copies of its own; the start-up box
// says where it went. what says what the copy is.
void MoveCopyAside(const std::string& copyName, const char* levelFileName, const std::string& what) {
  std::string moved, problem;
  char candidate[kPathSize];
  for (int number = 0; number <= kMaxRecoveredNumber && moved.empty() && problem.empty(); ++number) {
    MakeRecoveredName(number, candidate, sizeof candidate);
    if (RenameWithoutReplacingIn(Folder(), copyName.c_str(), candidate)) {
      moved = ShownBesideLevel(candidate);
    } else if (errno != EEXIST) {
      problem = std::strerror(errno);
    }
  }
  if (moved.empty() && problem.empty()) {
    MakeRecoveredName(0, candidate, sizeof candidate);
    std::string first = ShownBesideLevel(candidate);
    MakeRecoveredName(kMaxRecoveredNumber, candidate, sizeof candidate);
    problem = first + " to " + ShownBesideLevel(candidate) + " all exist";
  }
  std::string text = "The recovery copy " + QuoteForMessage(ShownBesideLevel(copyName), kLongName) + " " + what;
  if (!moved.empty()) {
    text += ", so it is not opened: it was moved to " + QuoteForMessage(moved, kLongName) + ".";
  } else {
    copies.leftAlone = true;
    text += ", so it is not opened, and it can't be moved aside (" + problem +
            "): it is left as it is, and no recovery copy is kept while it is there.";
  }
  AddStartupNotice(text + " " + QuoteForMessage(levelFileName, kLongName) + " is opened.");
}

// The record a failed save leaves beside its copy: why it failed, read by
// the next start.
std::string FailedSaveName() { return HiddenBesideLevel(kFailedSaveEnding); }

// Reads and removes the record; empty when there is none.
std::string TakeFailedSaveReason() {
  std::vector<uint8_t> bytes;
  const std::string name = FailedSaveName();
  if (!ReadBounded(name.c_str(), 4096, bytes)) return "";
  RemoveIn(Folder(), name.c_str());
  std::string reason(bytes.begin(), bytes.end());
  while (!reason.empty() && IsBlank(static_cast<unsigned char>(reason.back()))) reason.pop_back();
  return ShowForMessage(reason, 1024);
}

// The exit's record as it would be for the copy's bytes over the level
// file as it is now: one for each rule the exit may have saved by.
bool IsExitRecordFor(const std::string& record, const std::vector<uint8_t>& copy, bool levelPresent,
                     const std::vector<uint8_t>& level) {
  for (BackupRule rule : {kBackupWhenNeeded, kBackupAlways}) {
    if (record == ExitSaveRecord(copy.data(), copy.size(), levelPresent, level.data(), level.size(), rule)) return true;
  }
  return false;
}

// The rule the exit's record gives (only after IsExitRecordFor).
BackupRule RuleOfExitRecord(const std::string& record) {
  return record.find("\nbackup always\n") != std::string::npos ? kBackupAlways : kBackupWhenNeeded;
}

void PrepareNames() {
  const std::string copyName = HiddenBesideLevel(kRecoveryCopyEnding);
  const std::string shown = ShownBesideLevel(copyName);
  std::snprintf(copies.copyName, sizeof copies.copyName, "%s", copyName.c_str());
  std::snprintf(copies.shownCopy, sizeof copies.shownCopy, "%s", shown.c_str());
  std::snprintf(copies.levelName, sizeof copies.levelName, "%s", levelFolders.fileName.c_str());
  const std::string exitRecord = HiddenBesideLevel(kExitSaveEnding);
  if (exitRecord.size() < sizeof copies.exitRecordName) {
    std::snprintf(copies.exitRecordName, sizeof copies.exitRecordName, "%s", exitRecord.c_str());
  } else {
    copies.exitRecordName[0] = 0;
  }
}

}  // namespace

std::string ExitSaveRecord(const uint8_t* copy, size_t copySize, bool levelPresent, const uint8_t* level,
                           size_t levelSize, BackupRule rule) {
  char text[256];
  int length = std::snprintf(text, sizeof text, "exit save\ncopy %zu %016llx\n", copySize,
                             static_cast<unsigned long long>(Digest(copy, copySize)));
  if (!levelPresent) {
    length += std::snprintf(text + length, sizeof text - length, "level none\n");
  } else {
    length += std::snprintf(text + length, sizeof text - length, "level %zu %016llx\n", levelSize,
                            static_cast<unsigned long long>(Digest(level, levelSize)));
  }
  std::snprintf(text + length, sizeof text - length, "backup %s\n", rule == kBackupAlways ? "always" : "when needed");
  return text;
}

const char* OpenRecoveryCopy(const char* levelFileName) {
  copies.opened = false;
  copies.haveOurs = false;
  copies.leftAlone = false;
  copies.copyName[0] = 0;
  if (!LevelFoldersHeld() || !levelFolders.problem.empty()) return nullptr;
  PrepareNames();
  const std::string copyName = copies.copyName;
  const std::string shownCopy = copies.shownCopy;
  // The exit's record is read once, here, and removed as this start is
  // done with the copy: last, so that a start ended while it finishes the
  // exit's save leaves it for the next to finish.
  std::vector<uint8_t> exitBytes;
  const bool haveExitRecord = copies.exitRecordName[0] != 0 && ReadBounded(copies.exitRecordName, 4096, exitBytes);
  const std::string exitRecord(exitBytes.begin(), exitBytes.end());
  struct RemovedAtReturn {
    bool there;
    ~RemovedAtReturn() {
      if (there) RemoveIn(Folder(), copies.exitRecordName);
    }
  } removeExitRecord{haveExitRecord};
  EntryInfo copyInfo;
  if (!ReadEntryIn(Folder(), copyName.c_str(), copyInfo)) {
    // A record without its copy tells nothing any more.
    EntryInfo record;
    if (ReadEntryIn(Folder(), FailedSaveName().c_str(), record)) RemoveIn(Folder(), FailedSaveName().c_str());
    return nullptr;
  }
  std::string failedSave = TakeFailedSaveReason();
  const int32_t width = tileMap.width;
  // A copy of any width is read whole: columns inserted or deleted during
  // the last session gave it the width it had then.
  std::vector<uint8_t> copy, level;
  // Decided on what the files hold, never on their times: a clock set
  // wrong or a file unpacked with an old time must not hide a copy.
  if (!copyInfo.regular) {
    MoveCopyAside(copyName, levelFileName, "is not a file");
    return nullptr;
  }
  if (!ReadBounded(copyName.c_str(), LevelReadLimit(), copy)) {
    MoveCopyAside(copyName, levelFileName, std::string("can't be read (") + std::strerror(errno) + ")");
    return nullptr;
  }
  const bool levelPresent = ReadBounded(levelFolders.fileName.c_str(), LevelReadLimit(), level);
  if (levelPresent && level == copy) {
    // The level file holds what the copy does: the copy is of no more use.
    RemoveIn(Folder(), copyName.c_str());
    return nullptr;
  }
  const int32_t copyWidth = IsLevelOfWidth(copy, width) ? width
                                                        : WellFormedLevelWidth(static_cast<int64_t>(copy.size()),
                                                                               copy.empty() ? -1 : copy.back());
  if (copyWidth == 0) {
    MoveCopyAside(copyName, levelFileName,
                  "is not a level (" +
                      DescribeLevelFormatFault(static_cast<int64_t>(copy.size()), copy.empty() ? -1 : copy.back()) +
                      ")");
    return nullptr;
  }
  // Of another width: the level takes it, and the save writes it into
  // length.txt.
  if (copyWidth > width && !tileMap.InsertColumns(width, copyWidth - width)) {
    MoveCopyAside(copyName, levelFileName, "is a level of " + std::to_string(copyWidth) + " columns, more than fit");
    return nullptr;
  }
  if (copyWidth < width) tileMap.DeleteColumns(copyWidth, width - copyWidth);
  levelSettings.width = tileMap.width;
  DecodeLevelBytes(copy.data(), 0, copy.size(), tileMap.cells, copyWidth);
  // The level an exit was saving when it was ended, over the level file as
  // that save found it: the user asked for this save, and nothing of it is
  // lost, so it is finished now, by the rule the exit saved by. A backup
  // the exit kept already is not kept twice. Should it fail, the copy is
  // opened and the box says why.
  if (failedSave.empty() && haveExitRecord && IsExitRecordFor(exitRecord, copy, levelPresent, level)) {
    const BackupRule rule = LevelFileHasABackup() ? kBackupKeptAlready : RuleOfExitRecord(exitRecord);
    const char* problem = SaveLevelWithoutRescue(rule);
    if (problem == nullptr) {
      RemoveIn(Folder(), copyName.c_str());
      return nullptr;
    }
    failedSave = problem;
  }
  copies.opened = true;
  TakeAsOurs(copyInfo);
  const std::string levelShown = QuoteForMessage(levelFileName, kLongName);
  const std::string copyShown = QuoteForMessage(shownCopy, kLongName);
  char widths[256] = "";
  if (copyWidth != width) {
    std::snprintf(
        widths, sizeof widths, " It is %d columns wide, and length.txt gives %d%s: the save writes %d into length.txt.",
        static_cast<int>(copyWidth), static_cast<int>(width), OctalWidthNote().c_str(), static_cast<int>(copyWidth));
  }
  if (!failedSave.empty()) {
    std::snprintf(copies.openedText, sizeof copies.openedText,
                  "The last save of %s failed: %s. The recovery copy %s holds the level of that session and is "
                  "opened instead.%s %s is kept as a backup when the level is saved.",
                  levelShown.c_str(), failedSave.c_str(), copyShown.c_str(), widths, levelShown.c_str());
  } else {
    std::snprintf(copies.openedText, sizeof copies.openedText,
                  "The editor did not end normally last time: the recovery copy %s differs from %s and is opened "
                  "instead.%s %s is kept as a backup when the level is saved.",
                  copyShown.c_str(), levelShown.c_str(), widths, levelShown.c_str());
  }
  return copies.openedText;
}

bool RecoveryCopyWasOpened() { return copies.opened; }

void StartRecoveryCopies(const char* levelFileName) {
  if (copies.running || tileMap.cells == nullptr) return;
  if (!LevelFoldersHeld() || !levelFolders.problem.empty() ||
      HiddenBesideLevel(kRecoveryTemporaryEnding).size() >= kPathSize ||
      ShownBesideLevel(HiddenBesideLevel(kRecoveryCopyEnding)).size() >= kPathSize) {
    copies.copyName[0] = 0;
    std::fprintf(stderr, "Quillmoor: no recovery copy can be kept for %s\n", QuoteForMessage(levelFileName).c_str());
    return;
  }
  if (copies.copyName[0] == 0) PrepareNames();
  ReadDelays();
  PrepareReplaceIn(copies.replace, Folder(), copies.copyName, HiddenBesideLevel(kRecoveryTemporaryEnding));
  copies.replace.hidden = true;
  EntryInfo level;
  copies.mode = ReadEntryIn(Folder(), levelFolders.fileName.c_str(), level) && level.regular ? (level.mode & 0777)
                                                                                             : DefaultFileMode();
  copies.replace.mode = copies.mode;
  const size_t room = static_cast<size_t>(tileMap.capacity);
  copies.latest.assign(room, 0);
  std::memcpy(copies.latest.data(), tileMap.cells, static_cast<size_t>(tileMap.cellCount));
  copies.latestWidth = tileMap.width;
  copies.written = copies.latest;
  copies.writtenWidth = tileMap.width;
  copies.writing.assign(room, 0);
  copies.writingWidth = 0;
  copies.fileBytes.assign(room + 1, 0);
  copies.changed = false;
  copies.stop = false;
  copies.anyCopy = false;
  copies.failureNoted = false;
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
  const size_t cells = static_cast<size_t>(tileMap.cellCount);
  if (tileMap.width == copies.latestWidth && std::memcmp(tileMap.cells, copies.latest.data(), cells) == 0) return;
  {
    std::lock_guard<std::mutex> lock(copies.mutex);
    std::memcpy(copies.latest.data(), tileMap.cells, cells);
    copies.latestWidth = tileMap.width;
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

void BringRecoveryCopyUpToDate(BackupRule rule) {
  StopRecoveryCopies();
  if (copies.copyName[0] == 0 || copies.writing.size() < static_cast<size_t>(tileMap.cellCount) ||
      tileMap.cells == nullptr) {
    return;
  }
  WriteFromTileMap();
  // No copy, and the cells are the level file's as loaded: a kill costs
  // nothing, and the next start has nothing to finish.
  if (!copies.haveOurs && WritingIsWritten()) return;
  EntryInfo there;
  const bool copyThere = copies.haveOurs && ReadEntryIn(Folder(), copies.copyName, there) && IsOurs(there);
  // The record first: until the copy holds the level it names, a kill
  // leaves a copy it does not name, which the next start offers as any.
  if (copies.exitRecordName[0] != 0) {
    const size_t size = static_cast<size_t>(LevelFileSize(copies.writingWidth));
    EncodeLevelBytes(copies.writing.data(), copies.writingWidth, 0, copies.fileBytes.data(), size);
    std::vector<uint8_t> level;
    const bool levelPresent = ReadBounded(levelFolders.fileName.c_str(), LevelReadLimit(), level);
    // A level file changed on disk during the session is kept by the save.
    const BackupRule recorded = ChangedSinceLoaded() ? kBackupAlways : rule;
    WriteExitRecord(ExitSaveRecord(copies.fileBytes.data(), size, levelPresent, level.data(), level.size(), recorded));
  }
  if (WritingIsWritten() && copyThere) return;
  // Said by the save, should it fail too.
  int problem = 0;
  if (WriteCopy(problem)) TakeWritingAsWritten();
}

void RemoveRecoveryCopy() {
  if (copies.copyName[0] == 0) return;
  EntryInfo info;
  if (copies.haveOurs && ReadEntryIn(Folder(), copies.copyName, info) && IsOurs(info)) {
    RemoveIn(Folder(), copies.copyName);
  }
  copies.haveOurs = false;
  // After the copy: a record alone names nothing, and the next start
  // removes it.
  if (exitRecordMayBeThere.load()) RemoveExitRecord();
}

const char* RecoveryCopyName() { return copies.copyName; }
const char* RecoveryCopyShownName() { return copies.shownCopy; }
unsigned RecoveryCopyMode() { return copies.mode; }

bool ClaimRecoveryCopyForCrash() {
  crashBegun.store(true);
  // At most a couple of seconds, in case the helper itself crashed there.
  for (int wait = 0; placingCopy.load() && wait < 2000; ++wait) PauseBriefly();
  if (copies.copyName[0] == 0) return false;
  // The crash's copy holds the cells an exit may have been saving, but the
  // next start is to say that the editor crashed.
  if (exitRecordMayBeThere.load() && copies.exitRecordName[0] != 0) RemoveIn(Folder(), copies.exitRecordName);
  EntryInfo entry;
  if (!ReadEntryIn(Folder(), copies.copyName, entry)) return errno == ENOENT;
  return IsOurs(entry);
}

bool KeepLevelInRecoveryCopy(std::string& path, std::string& reason) {
  path.clear();
  if (copies.copyName[0] == 0 || copies.writing.size() < static_cast<size_t>(tileMap.cellCount) ||
      tileMap.cells == nullptr) {
    return false;
  }
  StopRecoveryCopies();
  path = copies.shownCopy;
  WriteFromTileMap();
  EntryInfo there;
  // Brought up to date before the save already.
  if (WritingIsWritten() && ReadEntryIn(Folder(), copies.copyName, there) && IsOurs(there)) return true;
  int problem = 0;
  if (WriteCopy(problem)) {
    TakeWritingAsWritten();
    return true;
  }
  reason = problem != 0 ? std::strerror(problem) : "a file that is not this session's copy is there";
  // The copy is not the level the exit was saving: the level goes to a
  // rescue, which the next start names.
  if (exitRecordMayBeThere.load()) RemoveExitRecord();
  return false;
}

void RecordFailedSave(const std::string& reason) {
  if (copies.copyName[0] == 0) return;
  SafeReplace record;
  PrepareReplaceIn(record, Folder(), FailedSaveName(), HiddenBesideLevel(kFailedSaveTemporaryEnding));
  record.hidden = true;
  record.mode = copies.mode;
  const std::string text = reason + "\n";
  if (BeginReplace(record) && WriteReplace(record, text.data(), text.size())) CommitReplace(record);
  // The next start is to say the save failed, not to finish it unasked.
  if (exitRecordMayBeThere.load()) RemoveExitRecord();
}
