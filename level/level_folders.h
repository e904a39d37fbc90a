// The two folders a run holds from the load of its level to its end: the
// level folder (the one length.txt is in, where the editor started) and the
// folder the level file lies in once its links are resolved, where its lock,
// its recovery copy, its backups and the temporary files of its saves lie
// too. They are resolved once, under the link rules of level/level_targets.h,
// and every later read, write, rename and removal of those files is made
// through them (held folders, platform/file_system.h): a subfolder or a
// parent replaced by a link during the session can't lead a write out, and a
// folder renamed or moved is still the one written, where it now is. level/
// makes no file call of its own for them.
#pragma once

#include <string>

#include "level/level_targets.h"
#include "platform/file_system.h"

struct LevelFolders {
  HeldFolder levelFolder;
  HeldFolder fileFolder;
  std::string fileName;     // the level file's name in fileFolder
  std::string shownFolder;  // how messages show fileFolder from the level folder: "" or "levels/"
  // Why the level may not be written there (a load only for reading holds
  // the folders of a level its rules refuse); empty when it may.
  std::string problem;
  std::string detail;  // the whole story of the problem, for standard error
  std::string wayOut;  // what the user can do about the problem, when there is something
};

extern LevelFolders levelFolders;

// Checks the level file name, as found on disk (CheckLevelTarget), holds
// both folders, and then checks again through the folders held what the
// check saw by path, as a link may change in between: the file's folder
// lies inside the level folder (unless links out are allowed), the file is
// not one of the kit's files in the level folder, and the name is no link.
// The folders are held when they can be opened, a problem or not; the
// problem (empty: none) is kept in levelFolders.problem and returned.
const std::string& HoldLevelFolders(const char* levelFileName);
// Lets both folders go.
void ReleaseLevelFolders();
// Whether HoldLevelFolders held them.
bool LevelFoldersHeld();

// A name in the level file's folder as messages show it: "levels/NAME".
std::string ShownBesideLevel(const std::string& name);
// The hidden name ".NAME" + ending of a file beside the level file, in its
// folder.
std::string HiddenBesideLevel(const char* ending);

// Where the level file's folder is now, from the root, when it was moved
// during the session (renamed, or put elsewhere); empty when it was not.
std::string MovedLevelFolder();
// Whether the level file's folder was deleted during the session.
bool LevelFolderDeleted();
