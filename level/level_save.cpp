#include "level/level_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_files.h"
#include "level/level_targets.h"
#include "level/recovery_copy.h"
#include "level/tile_map.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

std::string saveReport;
std::string rescueFileName;
std::string keptChangedNotice;
std::string keptBackupName;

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
    keptBackupName = backup;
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

const char* RescueFileName() { return rescueFileName.c_str(); }

const char* KeptChangedLevelNotice() { return keptChangedNotice.c_str(); }

const char* KeptBackupName() { return keptBackupName.c_str(); }

const char* ReplaceLevel(const char* levelFileName, BackupRule rule) {
  keptChangedNotice.clear();
  keptBackupName.clear();
  if (ReplaceLevelFile(levelFileName, rule, saveReport)) return nullptr;
  return saveReport.c_str();
}

const char* SaveLevel(BackupRule rule) {
  rescueFileName.clear();
  keptChangedNotice.clear();
  keptBackupName.clear();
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
