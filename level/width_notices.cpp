#include "level/width_notices.h"

#include <cerrno>
#include <string>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/level_settings.h"
#include "level/startup_notices.h"
#include "level/tile_map.h"
#include "platform/file_system.h"

void ReportPlannedBackup() {
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0 || !LevelFoldersHeld()) return;
  std::string shown = ShowForMessage(name);
  std::string width = std::to_string(tileMap.width);
  // A typo in length.txt ("100.0 vmr.lvl", "100,vmr.lvl") names another file:
  // seen now, before the session's work goes there.
  EntryInfo entry;
  if (!ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry) && errno == ENOENT) {
    // Without a length.txt the name and the width are the defaults: said as such.
    std::string missing = SettingsFileWasMissing() ? "There is no length.txt in this folder, and " : "";
    AddStartupNotice(missing + QuoteForMessage(name, kLevelFileNameSize) + " does not exist: a new empty level of " +
                     width + " columns" + OctalWidthNote() + " is started under that name");
    return;
  }
  const std::string given =
      (SettingsFileWasMissing() ? "there is no length.txt, so the width is " : "length.txt gives ") + width;
  OldFile old = ExamineOldFile();
  // A narrower level loses nothing, but a typo ("400" for "40") would make
  // the saved level wider than meant: said before the save does it.
  if (old.regular && old.levelWidth > 0 && old.levelWidth < tileMap.width) {
    AddStartupNotice(shown + " holds " + std::to_string(old.levelWidth) + " columns; " + given + OctalWidthNote() +
                     ": columns " + std::to_string(old.levelWidth) + " to " + std::to_string(tileMap.width - 1) +
                     " start empty, and the level is saved " + width + " columns wide");
    return;
  }
  if (!NeedsBackup(old, tileMap.width, false)) return;
  std::string backup = BackupName();
  std::string kept = backup.empty() ? "no backup name is free, so the save will go to a rescue file"
                                    : "the file is kept as " + ShowForMessage(backup) + " when the level is saved";
  if (old.levelWidth > tileMap.width) {
    AddStartupNotice(shown + " holds " + std::to_string(old.levelWidth) + " columns; " + given + OctalWidthNote() +
                     ": columns " + width + " to " + std::to_string(old.levelWidth - 1) + " are not shown, and " +
                     kept);
  } else {
    AddStartupNotice(shown + " is not a level of at most " + width + " columns" + OctalWidthNote() + " (it has " +
                     std::to_string(old.size) + " bytes); " + kept);
  }
}
