// The crash rescue in its POSIX form, called by the crash handler
// (platform/crash_signals.h).
#include "level/crash_rescue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "level/recovery_copy.h"
#include "level/rescue_writing.h"
#include "level/tile_map.h"
#include "platform/crash_signals.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

// Everything the handler uses is worked out before: it may only make
// async-signal-safe calls, so no getenv, no allocation, no stdio.
constexpr char kRescueStart[] = "/quillmoor-rescue-";
constexpr int kRandomLetters = 8;
constexpr size_t kPathSize = 4096;
// $TMPDIR and /tmp.
constexpr int kMaxRescueFolders = 2;

using NewName = RescueName<kPathSize>;

struct CrashRescue {
  const uint8_t* cells;
  int32_t width;
  // The recovery copy, and the temporary name it is written under first.
  bool haveCopy;
  char copyPath[kPathSize];
  char copyFolder[kPathSize];
  unsigned copyMode;
  NewName copyTemporary;
  NewName rescueFiles[kMaxRescueFolders];
  int rescueFileCount;
  uint8_t chunk[4096];
  char line[6 * kPathSize];
};

CrashRescue rescue;

// A new file holding the level, on disk; false leaves nothing behind.
bool WriteNewLevelFile(NewName& name, unsigned mode) {
  return WriteRescueLevelFile(rescue.cells, rescue.width, name.path, name.length, mode, false, rescue.chunk,
                              sizeof rescue.chunk);
}

// The whole level over the recovery copy, as the helper writes it: a
// temporary file, on disk, renamed over the copy, the folder flushed.
bool WriteRecoveryCopy() {
  if (!rescue.haveCopy || !ClaimRecoveryCopyForCrash()) return false;
  if (!WriteNewLevelFile(rescue.copyTemporary, rescue.copyMode)) return false;
  return CommitFileInHandler(rescue.copyTemporary.path, rescue.copyPath, rescue.copyFolder);
}

void RescueLevel(const char* what) {
  char* line = rescue.line;
  const size_t size = sizeof rescue.line;
  if (WriteRecoveryCopy()) {
    WriteAll(STDERR_FILENO, line, CrashSavedLine(line, size, what, rescue.copyPath, kPathSize, true));
    return;
  }
  const char* folders[kMaxRescueFolders];
  size_t folderLengths[kMaxRescueFolders];
  for (int i = 0; i < rescue.rescueFileCount; ++i) {
    if (WriteNewLevelFile(rescue.rescueFiles[i], 0600)) {
      WriteAll(STDERR_FILENO, line, CrashSavedLine(line, size, what, rescue.rescueFiles[i].path, kPathSize, false));
      return;
    }
    folders[i] = rescue.rescueFiles[i].path;
    folderLengths[i] = rescue.rescueFiles[i].folderLength;
  }
  const char* copy = rescue.haveCopy ? rescue.copyPath : nullptr;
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

// start, then count random letters; false when it does not fit.
bool PrepareName(NewName& name, const std::string& start, size_t folderLength, int count) {
  if (start.size() + count + 1 > sizeof name.path) return false;
  std::memcpy(name.path, start.data(), start.size());
  FillRandomLetters(name.path + start.size(), count);
  name.length = start.size() + count;
  name.folderLength = folderLength;
  return true;
}

void PrepareNames() {
  const char* copy = RecoveryCopyPath();
  const std::string copyFolder = RecoveryCopyFolder();
  rescue.haveCopy = copy[0] != 0 && std::strlen(copy) < sizeof rescue.copyPath &&
                    copyFolder.size() < sizeof rescue.copyFolder &&
                    PrepareName(rescue.copyTemporary, std::string(copy) + "-", 0, 6);
  if (rescue.haveCopy) {
    std::strcpy(rescue.copyPath, copy);
    std::strcpy(rescue.copyFolder, copyFolder.c_str());
    rescue.copyMode = RecoveryCopyMode();
  }
  rescue.rescueFileCount = 0;
  for (const std::string& folder : TemporaryFolders()) {
    if (rescue.rescueFileCount == kMaxRescueFolders) break;
    NewName& name = rescue.rescueFiles[rescue.rescueFileCount];
    if (PrepareName(name, folder + kRescueStart, folder.size(), kRandomLetters)) ++rescue.rescueFileCount;
  }
}

}  // namespace

void PrepareCrashRescue() {
  PrepareNames();
  rescue.cells = tileMap.cells;
  rescue.width = tileMap.cells != nullptr ? tileMap.width : 0;
  InstallCrashHandler(RescueLevel);
}
