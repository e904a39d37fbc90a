#include "app/exit_save.h"

#include "level/level_files.h"
#include "level/recovery_copy.h"

namespace {

bool exitSaveStarted = false;

}  // namespace

const char* SaveLevelAtExit() {
  exitSaveStarted = true;
  // The helper is done before the save, so no copy comes after it.
  StopRecoveryCopies();
  // A level opened from its recovery copy replaces a level file it never
  // saw: that file is kept as a backup.
  const char* report = SaveLevel(RecoveryCopyWasOpened() ? kBackupAlways : kBackupWhenNeeded);
  if (report == nullptr) RemoveRecoveryCopy();
  return report;
}

bool ExitSaveStarted() { return exitSaveStarted; }
