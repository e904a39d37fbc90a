#include "level/level_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_format.h"
#include "level/level_lock.h"
#include "level/level_targets.h"
#include "level/recovery_copy.h"
#include "level/tile_map.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

LevelSettings levelSettings;

namespace {

char loadReport[256];
std::string saveReport;
std::string rescueFileName;
std::string keptChangedNotice;

const char* Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(loadReport, sizeof loadReport, format, args);
  va_end(args);
  return loadReport;
}

std::string ErrnoText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// The message for the step of the level's write that failed.
std::string WriteFailure(const SafeReplace& replace) {
  switch (replace.failedStep) {
    case kReplaceCreate:
      return ErrnoText("cannot create a temporary file");
    case kReplaceMode:
      return ErrnoText("cannot set the permissions of the temporary file");
    case kReplaceFlush:
      return ErrnoText("cannot flush the temporary file to disk");
    case kReplaceRename:
      return ErrnoText("cannot replace the level file");
    case kReplaceWrite:
      break;
  }
  return ErrnoText("cannot write the temporary file");
}

// Writes the tile map to the temporary file and puts it in the target's
// place (or, with no target, keeps it under its own name), flushed to disk.
bool WriteLevelThrough(SafeReplace& replace, unsigned mode, std::string& reason) {
  bool ok = BeginReplace(replace) && OpenReplaceStream(replace);
  if (ok) tileMap.WriteTo(replace.stream);
  ok = ok && CommitReplace(replace, mode);
  if (!ok) {
    reason = WriteFailure(replace);
    AbandonReplace(replace);
  }
  return ok;
}

bool ReplaceLevelFile(const char* name, BackupRule rule, std::string& reason) {
  // Files change during a session: what the links lead to is checked again.
  LevelTarget target = CheckLevelTarget(name);
  if (!target.problem.empty()) {
    reason = target.problem;
    return false;
  }
  std::string path = target.path;
  std::string directory = FolderOfPath(path);
  // Decided on the bytes on disk now, not as they were at start-up.
  OldFile old = ExamineOldFile(path);
  if (old.error != 0) {
    errno = old.error;
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  // Another file put in its place, or other bytes written into it, are
  // someone's work too.
  bool changed = ChangedSinceLoaded(path);
  if (NeedsBackup(old, tileMap.width, rule == kBackupAlways || changed)) {
    std::string backup;
    if (!KeepBackup(path, backup, reason)) return false;
    FlushFolder(directory);
    if (changed) {
      keptChangedNotice = ShowForMessage(name) + " was changed on disk during the session; that version is kept as " +
                          ShowForMessage(backup) + ".";
    }
  }
  unsigned mode = DefaultFileMode();
  struct stat info;
  if (stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
  SafeReplace replace;
  PrepareReplace(replace, path, JoinPath(directory, ".quillmoor-save-XXXXXX"));
  if (!WriteLevelThrough(replace, mode, reason)) return false;
  // A later save replaces what this one wrote without keeping it.
  int saved = OpenWithoutWaiting(path.c_str());
  RememberLoadedFile(saved);
  if (saved >= 0) close(saved);
  return true;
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
  tileMap.Allocate(width);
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

const char* RescueFileName() { return rescueFileName.c_str(); }

const char* KeptChangedLevelNotice() { return keptChangedNotice.c_str(); }

const char* SaveLevel(BackupRule rule) {
  rescueFileName.clear();
  keptChangedNotice.clear();
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) return nullptr;
  std::string reason;
  if (ReplaceLevelFile(name, rule, reason)) return nullptr;

  // The old level file is untouched; keep the edits somewhere the user can
  // find them: beside the level in its recovery copy, which the next start
  // offers, else in a rescue file in a temporary folder.
  saveReport = "Saving the level to " + QuoteForMessage(name) + " FAILED: " + reason + ".";
  std::string copy, rescueReason, tried;
  if (KeepLevelInRecoveryCopy(copy, rescueReason)) {
    rescueFileName = copy;
    saveReport += " The level is in \"" + copy + "\" instead.";
    return saveReport.c_str();
  }
  if (!copy.empty()) tried = "\"" + copy + "\" and to a rescue file in ";
  const std::vector<std::string> folders = TemporaryFolders();
  for (size_t i = 0; i < folders.size(); ++i) {
    SafeReplace rescue;
    PrepareReplace(rescue, "", JoinPath(folders[i], "quillmoor-rescue-XXXXXX"));
    if (WriteLevelThrough(rescue, DefaultFileMode(), rescueReason)) {
      rescueFileName = rescue.temporary;
      saveReport += " The level is in \"" + rescue.temporary + "\" instead.";
      return saveReport.c_str();
    }
    tried += (i == 0 ? "\"" : " or \"") + folders[i] + "\"";
  }
  if (copy.empty()) tried = "a rescue file in " + tried;
  saveReport += " Writing it to " + tried + " failed too: " + rescueReason + ". The edits are lost.";
  return saveReport.c_str();
}
