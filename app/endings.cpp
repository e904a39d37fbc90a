#include "app/endings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit/block_clipboard.h"
#include "level/level_files.h"
#include "level/recovery_copy.h"
#include "platform/endings.h"

namespace {

bool exitSaveStarted = false;

[[noreturn]] void EndForLostDisplay() {
  EndRun(RunEnd::LostDisplay);
  std::_Exit(1);
}

void EndWithSession() { EndRun(RunEnd::SessionEnd); }

}  // namespace

const char* SaveLevelAtExit() {
  exitSaveStarted = true;
  // A level opened from its recovery copy replaces a level file it never
  // saw: that file is kept as a backup.
  const BackupRule rule = RecoveryCopyWasOpened() ? kBackupAlways : kBackupWhenNeeded;
  // The helper is done before the save, so no copy comes after it; and the
  // copy is brought up to date and named as this exit's level, so that a
  // kill at any moment of the save leaves the newest work: the copy, whose
  // save the next start finishes by the same rule, or the saved level equal
  // to it; either without a word.
  BringRecoveryCopyUpToDate(rule);
  const char* report = SaveLevel(rule);
  if (report == nullptr) RemoveRecoveryCopy();
  // After the level, which matters more: the block copied last, for
  // another level's editor once this one (and its clipboard) is gone.
  KeepCopiedBlock();
  return report;
}

bool ExitSaveStarted() { return exitSaveStarted; }

void EndRun(RunEnd reason) {
  const bool lostDisplay = reason == RunEnd::LostDisplay;
  if (ExitSaveStarted()) {
    // During or after the exit save the level is already being taken care
    // of. A save that began already is showing its message box at a
    // session's end; the system ends the process after it as it would have.
    if (lostDisplay) std::_Exit(1);
    return;
  }
  std::string line = lostDisplay ? "Quillmoor: the display was lost" : "Quillmoor: the session is ending";
  const char* name = levelSettings.levelFileName;
  int status = lostDisplay ? 1 : 0;
  if (name[0] == 0) {
    line += " before the level was loaded; nothing was saved";
  } else if (const char* report = SaveLevelAtExit()) {
    // After a lost display the rescue file is named on its own.
    if (lostDisplay && RescueFileName()[0] != 0) {
      line += std::string("; the level was saved to \"") + RescueFileName() + "\"";
    } else {
      line += std::string("; ") + report;
    }
    status = 1;
  } else {
    line += std::string("; the level was saved to \"") + name + "\"";
  }
  if (KeptChangedLevelNotice()[0] != 0) line += std::string("; ") + KeptChangedLevelNotice();
  if (MovedFolderNotice()[0] != 0) line += std::string("; ") + MovedFolderNotice();
  // Written after the save: standard error may be a dead pipe by now.
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(status);
}

void WatchForEndings() {
  SetDisplayLostHandler(EndForLostDisplay);
  SetSessionEndHandler(EndWithSession);
}
