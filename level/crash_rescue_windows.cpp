// The crash rescue in its Windows form, called by the crash handler
// (platform/crash_signals.h): it writes the level to the recovery copy beside
// the level (else to a rescue file in the user's rescues folder, recorded
// there, else in %TEMP%) and names it in the log. The folders on the way to
// the copy are held open (level/level_folders.h), so its whole path still
// leads there. <windows.h> is included here, so none of the platform layer's
// stand-in headers (platform/win32.h and the rest, which declare the same
// names) may be.
#include <windows.h>

#include <io.h>

#include <cstdint>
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

constexpr int kRandomLetters = 8;
constexpr size_t kPathSize = 4 * MAX_PATH;
// The user's rescues folder and %TEMP%.
constexpr int kMaxRescueFolders = 2;
constexpr int kMaxFoldersToMake = 4;

using NewName = RescueName<kPathSize>;

// Everything is laid out before: a crashed process may have a broken heap.
struct CrashRescue {
  const uint8_t* cells;
  bool haveCopy;
  char copyPath[kPathSize];
  char shownCopy[kPathSize];
  NewName copyTemporary;
  NewName rescueFiles[kMaxRescueFolders];
  int rescueFileCount;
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
uint64_t randomState;

// A new file holding the level, on disk, left open; false leaves nothing
// behind. The recovery copy's temporary file is made hidden: the rename keeps
// the attribute.
bool WriteNewLevelFile(NewName& name, bool hidden, HandlerFile& file) {
  return WriteRescueLevelFile(rescue.cells, RescueWidth(), kNoHeldFolder, name.path, name.length, 0, hidden,
                              rescue.chunk, sizeof rescue.chunk, file);
}

// The whole level over the recovery copy, as the helper writes it: a
// temporary file, on disk, then put in the copy's place in one step.
bool WriteRecoveryCopy() {
  // Claimed even when no copy is kept here: the helper and an exit in
  // progress then leave the copy's name alone.
  const bool claimed = ClaimRecoveryCopyForCrash();
  if (!rescue.haveCopy || !claimed) return false;
  HandlerFile file;
  if (!WriteNewLevelFile(rescue.copyTemporary, true, file)) return false;
  return CommitFileInHandler(file, rescue.copyTemporary.path, rescue.copyPath);
}

void RecordRescue(const NewName& name, const char* what) {
  size_t at = AppendToLine(rescue.recordPath, 0, sizeof rescue.recordPath, name.path);
  AppendToLine(rescue.recordPath, at, sizeof rescue.recordPath, kRescueRecordEnding);
  at = AppendToLine(rescue.record, rescue.recordLength, sizeof rescue.record, "the editor crashed (");
  at = AppendToLine(rescue.record, at, sizeof rescue.record, what);
  at = AppendToLine(rescue.record, at, sizeof rescue.record, ")\n");
  HandlerFile file;
  if (!BeginFileInHandler(kNoHeldFolder, rescue.recordPath, 0, 0, false, file)) return;
  if (WriteFileInHandler(file, rescue.record, at) && FinishFileInHandler(file, rescue.recordPath)) {
    CloseFileInHandler(file);
  } else if (file.handle != -1) {
    AbandonFileInHandler(file, rescue.recordPath);
  }
}

void RescueLevel(const char* what) {
  char* line = rescue.line;
  const size_t size = sizeof rescue.line;
  size_t at = 0;
  if (WriteRecoveryCopy()) {
    at = CrashSavedLine(line, size, what, rescue.shownCopy, sizeof rescue.shownCopy, true);
  } else {
    const char* folders[kMaxRescueFolders];
    size_t folderLengths[kMaxRescueFolders];
    for (int i = 0; i < rescue.rescueFileCount && at == 0; ++i) {
      if (i == 0 && rescue.firstIsUsers) {
        for (int f = 0; f < rescue.folderToMakeCount; ++f) MakeFolderInHandler(rescue.foldersToMake[f]);
      }
      HandlerFile file;
      NewName& name = rescue.rescueFiles[i];
      if (WriteNewLevelFile(name, false, file)) {
        CloseFileInHandler(file);
        if (i == 0 && rescue.firstIsUsers) RecordRescue(name, what);
        at = CrashSavedLine(line, size, what, name.path, sizeof name.path, false);
      }
      folders[i] = name.path;
      folderLengths[i] = name.folderLength;
    }
    if (at == 0) {
      at = CrashLostLine(line, size, what, rescue.haveCopy ? rescue.shownCopy : nullptr, sizeof rescue.shownCopy,
                         folders, folderLengths, rescue.rescueFileCount);
    }
  }
  _write(_fileno(stderr), line, static_cast<unsigned>(at));
}

// start, then count random letters, then end; false when it does not fit.
bool PrepareName(NewName& name, const std::string& start, size_t folderLength, int count, const char* end = "") {
  const size_t endLength = std::strlen(end);
  if (start.size() + count + endLength + 1 > sizeof name.path) return false;
  std::memcpy(name.path, start.data(), start.size());
  for (int i = 0; i < count; ++i) {
    randomState = randomState * 6364136223846793005u + 1442695040888963407u;
    name.path[start.size() + i] = kRescueNameLetters[(randomState >> 33) % kRescueNameLetterCount];
  }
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

void PrepareFoldersToMake(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string folder = path; folder.size() > 3 && !NamesAFolder(folder.c_str()); folder = FolderOfPath(folder)) {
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
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  randomState = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  const char* copy = RecoveryCopyName();
  const std::string copyPath = LevelFoldersHeld() ? JoinPath(levelFolders.fileFolder.path, copy) : "";
  rescue.haveCopy = copy[0] != 0 && !copyPath.empty() && Copy(rescue.copyPath, kPathSize, copyPath) &&
                    Copy(rescue.shownCopy, kPathSize, RecoveryCopyShownName()) &&
                    PrepareName(rescue.copyTemporary, copyPath + "-", 0, 6);
  const std::string level = RescueNameStem();
  const std::string users = RescuesFolder();
  rescue.rescueFileCount = 0;
  rescue.firstIsUsers = false;
  for (const std::string& folder : RescueFolders()) {
    if (rescue.rescueFileCount == kMaxRescueFolders) break;
    NewName& name = rescue.rescueFiles[rescue.rescueFileCount];
    if (!PrepareName(name, JoinPath(folder, (level + kRescueMiddle).c_str()), folder.size(), kRandomLetters, ".lvl")) {
      continue;
    }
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
