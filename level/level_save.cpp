#include "level/level_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/level_targets.h"
#include "level/loaded_file.h"
#include "level/recovery_copy.h"
#include "level/rescue_files.h"
#include "level/settings_save.h"
#include "level/tile_map.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

std::string saveReport;
std::string rescueFileName;
std::string keptChangedNotice;
std::string movedFolderNotice;
std::string keptBackupName;

std::string ErrnoText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// Writes the tile map to the temporary file and puts it in the target's
// place, flushed to disk.
bool WriteLevelThrough(SafeReplace& replace, std::string& reason) {
  bool ok = BeginReplace(replace) && OpenReplaceStream(replace);
  if (ok) tileMap.WriteTo(replace.stream);
  ok = ok && CommitReplace(replace);
  if (!ok) reason = DescribeReplaceFailure(replace, "the level file");
  return ok;
}

// What may keep the save from the level file now, looked at through its
// folder: files change during a session, but a path is never looked up
// again. Empty when nothing does.
std::string LevelFileProblem(const char* name) {
  const std::string shown = ShowForMessage(name);
  if (!LevelFoldersHeld())
    return levelFolders.problem.empty() ? shown + ": its folder is not held" : levelFolders.problem;
  if (!levelFolders.problem.empty()) return levelFolders.problem;
  if (LevelFolderDeleted()) {
    return "its folder " + QuoteForMessage(levelFolders.fileFolder.path, 64) + " was deleted during the session";
  }
  EntryInfo entry;
  if (!ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry)) return "";
  if (entry.link) {
    std::string target;
    ReadSymbolicLinkIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), target);
    return shown + " was made a symbolic link (to " + QuoteForMessage(target) +
           ") during the session, which the save does not follow";
  }
  if (entry.special != nullptr) return shown + " is " + entry.special + ", not a file";
  if (entry.writeProtected) return shown + " is read-only";
  return "";
}

bool ReplaceLevelFile(const char* name, BackupRule rule, std::string& reason) {
  reason = LevelFileProblem(name);
  if (!reason.empty()) return false;
  // Decided on the bytes on disk now, not as they were at start-up.
  OldFile old = ExamineOldFile();
  if (old.error != 0) {
    errno = old.error;
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  // Another file put in its place, or other bytes written into it, are
  // someone's work too.
  bool changed = ChangedSinceLoaded();
  if ((rule != kBackupKeptAlready || changed) && NeedsBackup(old, tileMap.width, rule == kBackupAlways || changed)) {
    std::string backup;
    if (!KeepBackup(backup, reason)) return false;
    keptBackupName = backup;
    if (changed) {
      keptChangedNotice = ShowForMessage(name) + " was changed on disk during the session; that version is kept as " +
                          ShowForMessage(backup) + ".";
    }
  }
  SafeReplace replace;
  PrepareReplaceIn(replace, levelFolders.fileFolder, levelFolders.fileName, kSaveTemporaryName);
  replace.shownName = name;
  if (!WriteLevelThrough(replace, reason)) return false;
  // A later save replaces what this one wrote without keeping it.
  RememberSavedFile();
  return true;
}

// length.txt's new width first, and only when the level file can be
// written: a kill before the level's own rename then leaves the recovery
// copy (of this width, brought up to date at exit) newer than the level
// file, which the next start opens; after it, the two agree.
bool SaveWidthAndLevel(const char* name, BackupRule rule, std::string& reason) {
  reason = LevelFileProblem(name);
  if (reason.empty()) SaveSettingsWidth(tileMap.width, reason);
  return reason.empty() && ReplaceLevelFile(name, rule, reason);
}

// The level as a rescue file in folder, named after it and ending in
// ".lvl", put there whole or not at all. True with its path.
bool WriteRescueFile(const std::string& folder, std::string& path, std::string& reason) {
  // The user's rescues folder is made when first needed; a temporary folder
  // that is not there is not made.
  if (folder == RescuesFolder() && !MakeFolders(folder)) {
    reason = ErrnoText(("cannot make the folder \"" + folder + "\"").c_str());
    return false;
  }
  SafeReplace rescue;
  std::string name = RescueNameStem();
  PrepareReplace(rescue, "", JoinPath(folder, (name + kRescueMiddle + "XXXXXX").c_str()));
  bool ok = BeginReplace(rescue) && OpenReplaceStream(rescue);
  if (ok) tileMap.WriteTo(rescue.stream);
  // Its ".lvl" only once it is whole, never over another rescue.
  const std::string finalName = rescue.temporary + ".lvl";
  if (!ok || !CommitWithoutReplacing(rescue, finalName)) {
    reason = DescribeReplaceFailure(rescue);
    return false;
  }
  path = ReplacePathOf(rescue, finalName);
  return true;
}

}  // namespace

const char* RescueFileName() { return rescueFileName.c_str(); }

const char* KeptChangedLevelNotice() { return keptChangedNotice.c_str(); }

const char* MovedFolderNotice() { return movedFolderNotice.c_str(); }

const char* KeptBackupName() { return keptBackupName.c_str(); }

const char* ReplaceLevel(const char* levelFileName, BackupRule rule) {
  keptChangedNotice.clear();
  keptBackupName.clear();
  if (ReplaceLevelFile(levelFileName, rule, saveReport)) return nullptr;
  return saveReport.c_str();
}

const char* SaveLevelWithoutRescue(BackupRule rule) {
  rescueFileName.clear();
  keptChangedNotice.clear();
  movedFolderNotice.clear();
  keptBackupName.clear();
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) return "the level was not loaded";
  if (SaveWidthAndLevel(name, rule, saveReport)) return nullptr;
  return saveReport.c_str();
}

const char* SaveLevel(BackupRule rule) {
  rescueFileName.clear();
  keptChangedNotice.clear();
  movedFolderNotice.clear();
  keptBackupName.clear();
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) return nullptr;
  // The folder held is written where it now is.
  if (std::string moved = MovedLevelFolder(); !moved.empty()) {
    movedFolderNotice = "The folder of " + QuoteForMessage(name) + " was moved during the session: it is now " +
                        QuoteForMessage(moved, 1024) + ".";
  }
  std::string reason;
  if (SaveWidthAndLevel(name, rule, reason)) return nullptr;

  // The old level file is untouched; keep the edits somewhere the user can
  // find them: beside the level in its recovery copy, which the next start
  // offers (and says why the save failed), else in a rescue file in the
  // user's rescues folder, which the next start names, or a temporary one.
  saveReport = "Saving the level to " + QuoteForMessage(name) + " FAILED: " + reason + ".";
  std::string copy, rescueReason, tried;
  if (KeepLevelInRecoveryCopy(copy, rescueReason)) {
    RecordFailedSave(reason);
    rescueFileName = copy;
    saveReport += " The level is in \"" + copy + "\" instead.";
    return saveReport.c_str();
  }
  if (!copy.empty()) tried = "\"" + copy + "\" and to a rescue file in ";
  const std::vector<std::string> folders = RescueFolders();
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string path;
    if (WriteRescueFile(folders[i], path, rescueReason)) {
      RecordRescue(path, "the save failed: " + reason);
      rescueFileName = path;
      saveReport += " The level is in \"" + path + "\" instead.";
      return saveReport.c_str();
    }
    tried += (i == 0 ? "\"" : " or \"") + folders[i] + "\"";
  }
  if (copy.empty()) tried = "a rescue file in " + tried;
  saveReport += " Writing it to " + tried + " failed too: " + rescueReason + ". The edits are lost.";
  return saveReport.c_str();
}
