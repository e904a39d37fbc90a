#include "app/lost_display.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/exit_save.h"
#include "level/level_files.h"
#include "platform/display_lost.h"

namespace {

[[noreturn]] void EndForLostDisplay() {
  // During or after the exit save the level is already being taken care of.
  if (ExitSaveStarted()) _exit(1);
  std::string line = "Quillmoor: the display was lost";
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) {
    line += " before the level was loaded; nothing was saved";
  } else if (const char* report = SaveLevelAtExit()) {
    if (RescueFileName()[0] != 0) {
      line += std::string("; the level was saved to \"") + RescueFileName() + "\"";
    } else {
      line += std::string("; ") + report;
    }
  } else {
    line += std::string("; the level was saved to \"") + name + "\"";
  }
  if (KeptChangedLevelNotice()[0] != 0) line += std::string("; ") + KeptChangedLevelNotice();
  // Written after the save: standard error may be a dead pipe by now.
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

void WatchForLostDisplay() { SetDisplayLostHandler(EndForLostDisplay); }
