// The crash rescue in its POSIX form, called by the crash handler
// (platform/crash_signals.h).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/crash_rescue.h"
#include "level/level_folders.h"
#include "level/recovery_copy.h"
#include "level/rescue_files.h"
#include "level/rescue_writing.h"
#include "level/tile_map.h"
#include "platform/crash_signals.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

// Everything the handler uses is worked out before: it may only make
// async-signal-safe calls, so no getenv, no allocation, no stdio.
constexpr int kRandomLetters = 8;
constexpr size_t kPathSize = 4096;
// The user's rescues folder, $TMPDIR and /tmp.
constexpr int kMaxRescueFolders = 3;
// The folders the user's rescues folder needs that may be missing:
// ~/.local, ~/.local/state, quillmoor, rescues.
constexpr int kMaxFoldersToMake = 6;

using NewName = RescueName<kPathSize>;

struct CrashRescue {
  const uint8_t* cells;
  // The recovery copy in the level file's folder, held open: its name there,
  // the temporary name it is written under first, and how the line names it
  // (from the level folder, or from the root when the folder was moved).
  bool haveCopy;
  intptr_t copyFolder;
  char copyName[kPathSize];
  char shownCopy[kPathSize];
  unsigned copyMode;
  NewName copyTemporary;
  // Where the folder was at start, and where /proc tells where it is now.
  char folderPath[kPathSize];
  char folderLink[64];
  char folderNow[kPathSize];
  char movedCopy[2 * kPathSize];
  NewName rescueFiles[kMaxRescueFolders];
  int rescueFileCount;
  // The first rescue folder is the user's own: the folders it needs, made in
  // order, and its record of the level folder.
  bool firstIsUsers;
  char foldersToMake[kMaxFoldersToMake][kPathSize];
  int folderToMakeCount;
  char recordPath[kPathSize + 8];
  char record[3 * kPathSize];
  size_t recordLength;
  uint8_t chunk[4096];
  char line[6 * kPathSize];
};

CrashRescue rescue;

// The level's width at the crash: columns inserted or deleted since the
// start count. The block itself never moves.
int32_t RescueWidth() { return rescue.cells != nullptr ? tileMap.width : 0; }

// The name the line gives the recovery copy: as seen from the level folder,
// or from the root when its folder was moved during the session.
const char* ShownCopy() {
  ssize_t length = readlink(rescue.folderLink, rescue.folderNow, sizeof rescue.folderNow - 1);
  if (length <= 0) return rescue.shownCopy;
  rescue.folderNow[length] = 0;
  if (std::strcmp(rescue.folderNow, rescue.folderPath) == 0) return rescue.shownCopy;
  size_t at = AppendToLine(rescue.movedCopy, 0, sizeof rescue.movedCopy, rescue.folderNow);
  at = AppendToLine(rescue.movedCopy, at, sizeof rescue.movedCopy, "/");
  AppendToLine(rescue.movedCopy, at, sizeof rescue.movedCopy, rescue.copyName);
  return rescue.movedCopy;
}

// The whole level over the recovery copy, as the helper writes it: a
// temporary file, on disk, renamed over the copy, the folder flushed, all
// through the folder held for the level.
bool WriteRecoveryCopy() {
  // Claimed even when no copy is kept here: the helper and an exit in
  // progress then leave the copy's name alone.
  const bool claimed = ClaimRecoveryCopyForCrash();
  if (!rescue.haveCopy || !claimed) return false;
  HandlerFile file;
  if (!WriteRescueLevelFile(rescue.cells, RescueWidth(), rescue.copyFolder, rescue.copyTemporary.path,
                            rescue.copyTemporary.length, rescue.copyMode, false, rescue.chunk, sizeof rescue.chunk,
                            file)) {
    return false;
  }
  return CommitFileInHandler(file, rescue.copyTemporary.path, rescue.copyName);
}

// The record beside a rescue in the user's rescues folder, so that the next
// start in the level folder names it.
void RecordRescue(const NewName& name, const char* what) {
  size_t at = AppendToLine(rescue.recordPath, 0, sizeof rescue.recordPath, name.path);
  AppendToLine(rescue.recordPath, at, sizeof rescue.recordPath, kRescueRecordEnding);
  at = AppendToLine(rescue.record, rescue.recordLength, sizeof rescue.record, "the editor crashed (");
  at = AppendToLine(rescue.record, at, sizeof rescue.record, what);
  at = AppendToLine(rescue.record, at, sizeof rescue.record, ")\n");
  HandlerFile file;
  // Its name is the rescue's, taken only by it: made once or not at all.
  if (!BeginFileInHandler(kNoHeldFolder, rescue.recordPath, 0, 0600, false, file)) return;
  if (WriteFileInHandler(file, rescue.record, at) && FinishFileInHandler(file, rescue.recordPath)) {
    CloseFileInHandler(file);
  } else if (file.handle >= 0) {
    AbandonFileInHandler(file, rescue.recordPath);
  }
}

void RescueLevel(const char* what) {
  char* line = rescue.line;
  const size_t size = sizeof rescue.line;
  if (WriteRecoveryCopy()) {
    WriteAll(STDERR_FILENO, line, CrashSavedLine(line, size, what, ShownCopy(), 2 * kPathSize, true));
    return;
  }
  const char* folders[kMaxRescueFolders];
  size_t folderLengths[kMaxRescueFolders];
  for (int i = 0; i < rescue.rescueFileCount; ++i) {
    if (i == 0 && rescue.firstIsUsers) {
      for (int f = 0; f < rescue.folderToMakeCount; ++f) MakeFolderInHandler(rescue.foldersToMake[f]);
    }
    HandlerFile file;
    NewName& name = rescue.rescueFiles[i];
    if (WriteRescueLevelFile(rescue.cells, RescueWidth(), kNoHeldFolder, name.path, name.length, 0600, false,
                             rescue.chunk, sizeof rescue.chunk, file)) {
      CloseFileInHandler(file);
      if (i == 0 && rescue.firstIsUsers) RecordRescue(name, what);
      WriteAll(STDERR_FILENO, line, CrashSavedLine(line, size, what, name.path, kPathSize, false));
      return;
    }
    folders[i] = name.path;
    folderLengths[i] = name.folderLength;
  }
  const char* copy = rescue.haveCopy ? rescue.shownCopy : nullptr;
  WriteAll(STDERR_FILENO, line,
           CrashLostLine(line, size, what, copy, kPathSize, folders, folderLengths, rescue.rescueFileCount));
}

void FillRandomLetters(char* at, int count) {
  uint8_t random[kRandomLetters] = {};
  if (getentropy(random, sizeof random) != 0) {
    uint32_t mix = static_cast<uint32_t>(getpid()) * 2654435761u;
    for (uint8_t& byte : random) byte = static_cast<uint8_t>(mix >>= 3);
  }
  for (int i = 0; i < count; ++i) at[i] = kRescueNameLetters[random[i] % kRescueNameLetterCount];
  at[count] = 0;
}

// start, then count random letters, then end; false when it does not fit.
// The letters end at length, where a taken name changes its last one.
bool PrepareName(NewName& name, const std::string& start, size_t folderLength, int count, const char* end = "") {
  const size_t endLength = std::strlen(end);
  if (start.size() + count + endLength + 1 > sizeof name.path) return false;
  std::memcpy(name.path, start.data(), start.size());
  FillRandomLetters(name.path + start.size(), count);
  std::memcpy(name.path + start.size() + count, end, endLength + 1);
  name.length = start.size() + count;
  name.folderLength = folderLength;
  return true;
}

bool Copy(char* to, size_t size, const std::string& from) {
  if (from.size() >= size) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// The folders from the first missing one above path down to path.
void PrepareFoldersToMake(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string folder = path; !folder.empty() && folder != "/" && folder != "."; folder = FolderOfPath(folder)) {
    EntryInfo entry;
    if (ReadEntry(folder.c_str(), entry)) break;
    missing.insert(missing.begin(), folder);
  }
  rescue.folderToMakeCount = 0;
  for (const std::string& folder : missing) {
    if (rescue.folderToMakeCount == kMaxFoldersToMake) break;
    if (!Copy(rescue.foldersToMake[rescue.folderToMakeCount], kPathSize, folder)) break;
    ++rescue.folderToMakeCount;
  }
}

void PrepareNames() {
  const char* copy = RecoveryCopyName();
  rescue.haveCopy = copy[0] != 0 && LevelFoldersHeld() && Copy(rescue.copyName, kPathSize, copy) &&
                    Copy(rescue.shownCopy, kPathSize, RecoveryCopyShownName()) &&
                    Copy(rescue.folderPath, kPathSize, levelFolders.fileFolder.path) &&
                    PrepareName(rescue.copyTemporary, std::string(copy) + "-", 0, 6);
  if (rescue.haveCopy) {
    rescue.copyFolder = HandlerFolderOf(levelFolders.fileFolder);
    rescue.copyMode = RecoveryCopyMode();
    std::snprintf(rescue.folderLink, sizeof rescue.folderLink, "/proc/self/fd/%d", static_cast<int>(rescue.copyFolder));
  }
  const std::string level = RescueNameStem();
  const std::string users = RescuesFolder();
  rescue.rescueFileCount = 0;
  rescue.firstIsUsers = false;
  for (const std::string& folder : RescueFolders()) {
    if (rescue.rescueFileCount == kMaxRescueFolders) break;
    NewName& name = rescue.rescueFiles[rescue.rescueFileCount];
    if (!PrepareName(name, folder + "/" + level + kRescueMiddle, folder.size(), kRandomLetters, ".lvl")) continue;
    if (rescue.rescueFileCount == 0 && folder == users) {
      rescue.firstIsUsers = Copy(rescue.record, sizeof rescue.record, RescueRecordStart());
      rescue.recordLength = std::strlen(rescue.record);
      if (rescue.firstIsUsers) PrepareFoldersToMake(folder);
    }
    ++rescue.rescueFileCount;
  }
}

}  // namespace

void PrepareCrashRescue() {
  PrepareNames();
  rescue.cells = tileMap.cells;
  InstallCrashHandler(RescueLevel);
}
