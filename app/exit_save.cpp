#include "app/exit_save.h"

#include "level/level_files.h"

namespace {

bool exitSaveStarted = false;

}  // namespace

const char* SaveLevelAtExit() {
  exitSaveStarted = true;
  return SaveLevel();
}

bool ExitSaveStarted() { return exitSaveStarted; }
