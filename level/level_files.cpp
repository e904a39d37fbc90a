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
#include "level/level_lock.h"
#include "level/level_targets.h"
#include "level/recovery_copy.h"
#include "level/tile_map.h"
#include "platform/file_system.h"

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

// A level file that is a symbolic link is saved at the end of its chain, so
// the link stays a link.
size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string ErrnoText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// Writes the tile map to a new file made from the mkstemp pattern, flushed
// to disk. On success the file is closed and its name is in pattern.
bool WriteNewFile(std::string& pattern, unsigned mode, std::string& reason) {
  int fd = CreateTemporaryFile(pattern);
  if (fd < 0) {
    reason = ErrnoText("cannot create a temporary file");
    return false;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    reason = ErrnoText("cannot write the temporary file");
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  tileMap.WriteTo(stream);
  bool ok = true;
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    reason = ErrnoText("cannot write the temporary file");
    ok = false;
  } else if (!SetFileMode(fd, mode)) {
    reason = ErrnoText("cannot set the permissions of the temporary file");
    ok = false;
  } else if (!FlushFileToDisk(fd)) {
    reason = ErrnoText("cannot flush the temporary file to disk");
    ok = false;
  }
  if (std::fclose(stream) != 0 && ok) {
    reason = ErrnoText("cannot write the temporary file");
    ok = false;
  }
  if (!ok) unlink(pattern.c_str());
  return ok;
}

void SyncDirectory(const std::string& directory) { FlushFolder(directory); }

bool ReplaceLevelFile(const char* name, BackupRule rule, std::string& reason) {
  // Files change during a session: what the links lead to is checked again.
  LevelTarget target = CheckLevelTarget(name);
  if (!target.problem.empty()) {
    reason = target.problem;
    return false;
  }
  std::string path = target.path;
  std::string directory = DirectoryOf(path);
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
    SyncDirectory(directory);
    if (changed) {
      keptChangedNotice = ShowForMessage(name) + " was changed on disk during the session; that version is kept as " +
                          ShowForMessage(backup) + ".";
    }
  }
  unsigned mode = DefaultFileMode();
  struct stat info;
  if (stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
  std::string temporary = JoinPath(directory, ".quillmoor-save-XXXXXX");
  if (!WriteNewFile(temporary, mode, reason)) return false;
  if (!ReplaceFileWith(temporary.c_str(), path.c_str())) {
    reason = ErrnoText("cannot replace the level file");
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the level is already safe either way.
  SyncDirectory(directory);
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
  if (size > 0 && size % kLevelRows == 1 && (size - 1) / kLevelRows < tileMap.width) {
    int32_t endColumn = static_cast<int32_t>((size - 1) / kLevelRows);
    if (tileMap.GetCell(endColumn, 0) == 0xFF) tileMap.SetCell(endColumn, 0, 0);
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
    std::string rescue = JoinPath(folders[i], "quillmoor-rescue-XXXXXX");
    if (WriteNewFile(rescue, DefaultFileMode(), rescueReason)) {
      rescueFileName = rescue;
      saveReport += " The level is in \"" + rescue + "\" instead.";
      return saveReport.c_str();
    }
    tried += (i == 0 ? "\"" : " or \"") + folders[i] + "\"";
  }
  if (copy.empty()) tried = "a rescue file in " + tried;
  saveReport += " Writing it to " + tried + " failed too: " + rescueReason + ". The edits are lost.";
  return saveReport.c_str();
}
