// The crash rescue in its Windows form, called by the crash handler
// (platform/crash_signals.h): it writes the level to the recovery copy beside
// the level (else to a rescue file in %TEMP%) and names it on standard error.
// <windows.h> is included here, so none of the platform layer's stand-in
// headers (platform/win32.h and the rest, which declare the same names) may be.
#include <windows.h>

#include <io.h>
#include <cstdint>
#include <cstring>
#include <string>

#include "level/crash_rescue.h"
#include "level/recovery_copy.h"
#include "level/rescue_writing.h"
#include "level/tile_map.h"
#include "platform/crash_signals.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

constexpr char kRescueStart[] = "quillmoor-rescue-";
constexpr int kRandomLetters = 8;

using NewName = RescueName<MAX_PATH + 64>;

// Everything is laid out before: a crashed process may have a broken heap.
struct CrashRescue {
  const uint8_t* cells;
  int32_t width;
  bool haveCopy;
  char copyPath[MAX_PATH + 64];
  NewName copyTemporary;
  NewName rescueFile;
  uint8_t chunk[4096];
  char line[4 * MAX_PATH + 256];
};

CrashRescue rescue;
uint64_t randomState;

// A new file holding the level, on disk; false leaves nothing behind. The
// recovery copy's temporary file is made hidden: the rename keeps the
// attribute.
bool WriteNewLevelFile(NewName& name, bool hidden) {
  return WriteRescueLevelFile(rescue.cells, rescue.width, name.path, name.length, 0, hidden, rescue.chunk,
                              sizeof rescue.chunk);
}

// The whole level over the recovery copy, as the helper writes it: a
// temporary file, on disk, then put in the copy's place in one step.
bool WriteRecoveryCopy() {
  if (!rescue.haveCopy || !ClaimRecoveryCopyForCrash()) return false;
  if (!WriteNewLevelFile(rescue.copyTemporary, true)) return false;
  return CommitFileInHandler(rescue.copyTemporary.path, rescue.copyPath, "");
}

void RescueLevel(const char* what) {
  char* line = rescue.line;
  const size_t size = sizeof rescue.line;
  size_t at;
  if (WriteRecoveryCopy()) {
    at = CrashSavedLine(line, size, what, rescue.copyPath, sizeof rescue.copyPath, true);
  } else if (WriteNewLevelFile(rescue.rescueFile, false)) {
    at = CrashSavedLine(line, size, what, rescue.rescueFile.path, sizeof rescue.rescueFile.path, false);
  } else {
    const char* folder = rescue.rescueFile.path;
    const size_t folderLength = rescue.rescueFile.folderLength;
    at = CrashLostLine(line, size, what, rescue.haveCopy ? rescue.copyPath : nullptr, sizeof rescue.copyPath, &folder,
                       &folderLength, 1);
  }
  _write(_fileno(stderr), line, static_cast<unsigned>(at));
}

// start, then count random letters; false when it does not fit.
bool PrepareName(NewName& name, const std::string& start, size_t folderLength, int count) {
  if (start.size() + count + 1 > sizeof name.path) return false;
  std::memcpy(name.path, start.data(), start.size());
  for (int i = 0; i < count; ++i) {
    randomState = randomState * 6364136223846793005u + 1442695040888963407u;
    name.path[start.size() + i] = kRescueNameLetters[(randomState >> 33) % kRescueNameLetterCount];
  }
  name.path[start.size() + count] = 0;
  name.length = start.size() + count;
  name.folderLength = folderLength;
  return true;
}

void PrepareNames() {
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  randomState = static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  const char* copy = RecoveryCopyPath();
  rescue.haveCopy = copy[0] != 0 && std::strlen(copy) < sizeof rescue.copyPath &&
                    PrepareName(rescue.copyTemporary, std::string(copy) + "-", 0, 6);
  if (rescue.haveCopy) std::strcpy(rescue.copyPath, copy);
  std::string folder = TemporaryFolder();
  if (!PrepareName(rescue.rescueFile, JoinPath(folder, kRescueStart), folder.size(), kRandomLetters)) {
    PrepareName(rescue.rescueFile, JoinPath(".", kRescueStart), 1, kRandomLetters);
  }
}

}  // namespace

void PrepareCrashRescue() {
  PrepareNames();
  rescue.cells = tileMap.cells;
  rescue.width = tileMap.cells != nullptr ? tileMap.width : 0;
  InstallCrashHandler(RescueLevel);
}
