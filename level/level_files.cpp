#include "level/level_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_format.h"
#include "level/level_lock.h"
#include "level/level_targets.h"
#include "level/tile_map.h"
#include "platform/file_system.h"

LevelSettings levelSettings;

namespace {

char loadReport[256];

const char* Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(loadReport, sizeof loadReport, format, args);
  va_end(args);
  return loadReport;
}

}  // namespace

// Only a level file that does not exist is an empty level: one that can't
// be read would be saved over at exit.
const char* ReadLevelFile(const char* name) {
  std::string shown = ShowForMessage(name);
  std::string notAFile;
  std::FILE* file = OpenInputStream(name, notAFile);
  if (!notAFile.empty()) return Refuse("%s %s FAILED", shown.c_str(), notAFile.c_str());
  if (file == nullptr) {
    if (NamesAFolder(name)) return Refuse("%s: cannot be read (%s) FAILED", shown.c_str(), std::strerror(EISDIR));
    if (errno == ENOENT) {
      RememberLoadedFile(-1);
      return nullptr;
    }
    return Refuse("%s: cannot be opened (%s) FAILED", shown.c_str(), std::strerror(errno));
  }
  RememberLoadedFile(fileno(file));
  tileMap.ReadFrom(file);
  int readError = std::ferror(file) ? errno : 0;
  struct stat info;
  int64_t size = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
  std::fclose(file);
  if (readError != 0) return Refuse("%s: cannot be read (%s) FAILED", shown.c_str(), std::strerror(readError));
  // A narrower level's end byte is not a cell: the new columns start empty.
  int64_t columns = LevelColumnsOfSize(size);
  if (columns >= 0 && columns < tileMap.width) {
    int32_t endColumn = static_cast<int32_t>(columns);
    if (tileMap.GetCell(endColumn, 0) == kLevelEndByte) tileMap.SetCell(endColumn, 0, 0);
  }
  return nullptr;
}

const char* LoadLevel(LevelUse use) {
  levelSettings.levelFileName[0] = 0;
  int32_t width = 0;
  char name[kLevelFileNameSize] = {};
  if (const char* refusal = ReadLevelSettings(width, name)) return refusal;
  levelSettings.width = width;
  // Room for the widest level, so that inserting columns allocates nothing.
  tileMap.Allocate(width, use == kLevelForEditing ? kMaxLevelWidth : 0);
  if (tileMap.cells == nullptr) {
    return Refuse("tile map: cannot allocate %d x %d cells FAILED", static_cast<int>(width), kLevelRows);
  }
  // Nothing is read or written for a level the save may not write.
  if (use == kLevelForEditing) {
    LevelTarget target = CheckLevelTarget(name);
    if (!target.problem.empty()) {
      if (!target.detail.empty()) std::fprintf(stderr, "%s\n", target.detail.c_str());
      return Refuse("%s FAILED", target.problem.c_str());
    }
  }
  if (const char* refusal = ReadLevelFile(name)) return refusal;
  // The editor locks the level only once it is known to be readable, so a
  // refused start leaves no lock file; then reads it again under the lock,
  // as another editor may have saved over it in between.
  if (use == kLevelForEditing) {
    if (const char* refusal = LockLevelFile(name)) return refusal;
    std::memset(tileMap.cells, 0, static_cast<size_t>(tileMap.cellCount));
    if (const char* refusal = ReadLevelFile(name)) return refusal;
  }
  // Set only now: an empty name after a refusal means nothing is saved.
  std::memcpy(levelSettings.levelFileName, name, sizeof name);
  return nullptr;
}
