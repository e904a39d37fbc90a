#include "level/level_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_folders.h"
#include "level/level_format.h"
#include "level/level_lock.h"
#include "level/level_targets.h"
#include "level/loaded_file.h"
#include "level/recovery_copy.h"
#include "level/settings_save.h"
#include "level/tile_map.h"
#include "level/writable_folder.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

LevelSettings levelSettings;

namespace {

char loadReport[1024];

const char* Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(loadReport, sizeof loadReport, format, args);
  va_end(args);
  return loadReport;
}

// What killed runs of this level left: the temporary files of its saves,
// copies, backups and records, which no running program holds. Only under
// the level's lock, so no other editor of this level is writing them; one
// of another level of the folder holds its own save's file locked.
void RemoveStaleTemporariesOfTheLevel() {
  if (!LevelLockHeld()) return;
  const HeldFolder& folder = levelFolders.fileFolder;
  RemoveStaleTemporaries(folder, kSaveTemporaryName);
  RemoveStaleTemporaries(folder, kWriteCheckTemporaryName);
  for (const char* ending :
       {kRecoveryTemporaryEnding, kBackupTemporaryEnding, kFailedSaveTemporaryEnding, kExitSaveTemporaryEnding}) {
    RemoveStaleTemporaries(folder, HiddenBesideLevel(ending));
  }
}

}  // namespace

// Only a level file that does not exist is an empty level: one that can't
// be read would be saved over at exit. The level file is read through the
// folder held for it once the folders are held.
const char* ReadLevelFile(const char* name) {
  std::string shown = ShowForMessage(name);
  std::string notAFile;
  const bool held = LevelFoldersHeld();
  int fd = held ? OpenInputFileIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), notAFile)
                : OpenInputFile(name, notAFile);
  if (!notAFile.empty()) return Refuse("%s %s FAILED", shown.c_str(), notAFile.c_str());
  std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && file == nullptr) CloseFile(fd);
  if (file == nullptr) {
    EntryInfo entry;
    const bool folder = held
                            ? ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry) && entry.folder
                            : NamesAFolder(name);
    if (folder) return Refuse("%s: cannot be read (%s) FAILED", shown.c_str(), std::strerror(EISDIR));
    if (errno == ENOENT) {
      RememberLoadedFile(-1);
      return nullptr;
    }
    return Refuse("%s: cannot be opened (%s) FAILED", shown.c_str(), std::strerror(errno));
  }
  RememberLoadedFile(fileno(file));
  tileMap.ReadFrom(file);
  int readError = std::ferror(file) ? errno : 0;
  FileIdentity identity;
  int64_t size = ReadFileIdentity(fileno(file), identity) ? identity.size : -1;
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
  ReleaseSettingsFile();
  ReleaseLevelFolders();
  int32_t width = 0;
  char name[kLevelFileNameSize] = {};
  if (const char* refusal = ReadLevelSettings(width, name)) return refusal;
  levelSettings.width = width;
  // Room for the widest level, so that inserting columns allocates nothing.
  tileMap.Allocate(width, use == kLevelForEditing ? kMaxLevelWidth : 0);
  if (tileMap.cells == nullptr) {
    return Refuse("tile map: cannot allocate %d x %d cells FAILED", static_cast<int>(width), kLevelRows);
  }
  // Resolved once, here: from now on the level's files are reached through
  // the folders held. Nothing is read or written for a level the save may
  // not write; a load for reading only keeps the problem for the save.
  const std::string& problem = HoldLevelFolders(name);
  if (use == kLevelForEditing && !problem.empty()) {
    if (!levelFolders.detail.empty()) std::fprintf(stderr, "%s\n", levelFolders.detail.c_str());
    std::string refusal = problem;
    std::string wayOut = levelFolders.wayOut;
    ReleaseLevelFolders();
    if (!wayOut.empty()) return Refuse("%s FAILED\n\n%s", refusal.c_str(), wayOut.c_str());
    return Refuse("%s FAILED", refusal.c_str());
  }
  // Before the lock, whose file could not be made there either.
  if (use == kLevelForEditing) {
    if (const char* refusal = CheckLevelFolderWritable()) {
      ReleaseLevelFolders();
      return refusal;
    }
  }
  if (const char* refusal = ReadLevelFile(name)) return refusal;
  // The editor locks the level only once it is known to be readable, so a
  // refused start leaves no lock file; then reads it again under the lock,
  // as another editor may have saved over it in between.
  if (use == kLevelForEditing) {
    if (const char* refusal = LockLevelFile(name)) return refusal;
    RemoveStaleTemporariesOfTheLevel();
    std::memset(tileMap.cells, 0, static_cast<size_t>(tileMap.cellCount));
    if (const char* refusal = ReadLevelFile(name)) return refusal;
  }
  // The save writes a new width into it.
  HoldSettingsFile(name, width);
  // Set only now: an empty name after a refusal means nothing is saved.
  std::memcpy(levelSettings.levelFileName, name, sizeof name);
  return nullptr;
}
