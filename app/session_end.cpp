#include "app/session_end.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/exit_save.h"
#include "level/level_files.h"
#include "platform/session_end.h"

namespace {

void EndWithSession() {
  // A save that began already is showing its message box; the system ends
  // the process after it as it would have.
  if (ExitSaveStarted()) return;
  std::string line = "Quillmoor: the session is ending";
  const char* name = levelSettings.levelFileName;
  int status = 0;
  if (name[0] == 0) {
    line += " before the level was loaded; nothing was saved";
  } else if (const char* report = SaveLevelAtExit()) {
    line += std::string("; ") + report;
    status = 1;
  } else {
    line += std::string("; the level was saved to \"") + name + "\"";
  }
  if (KeptChangedLevelNotice()[0] != 0) line += std::string("; ") + KeptChangedLevelNotice();
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

void WatchForSessionEnd() { SetSessionEndHandler(EndWithSession); }
