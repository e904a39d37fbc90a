/*
 * Resolves the level file's name once into two held folders and a bare file name, kept in the
 * global levelFolders that the other functions here read. HoldLevelFolders must run first: it
 * releases what was held, checks the name by path, opens the level folder and then, through it,
 * the file's folder. A problem does not stop the folders being held, so callers must look at the
 * problem as well as at LevelFoldersHeld. The later queries compare the held folder with the path
 * it had then.
 */
#include "level/level_folders.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_targets.h"
#include "platform/file_system.h"

LevelFolders levelFolders;

namespace {

// Scans back to the last separator: "levels/a.lvl" gives "a.lvl", and a path without a separator
// comes back whole.
std::string LastPart(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

// The problem of the folders as they are held, or empty; name is the level
// file's name as length.txt gives it.
std::string CheckHeldFolders(const std::string& name) {
  const std::string shown = ShowForMessage(name);
  if (!LinksOutAllowed() && !IsFolderWithin(levelFolders.fileFolder, levelFolders.levelFolder)) {
    levelFolders.detail = ShowForMessage(name, 256) + " leads to the folder " +
                          QuoteForMessage(levelFolders.fileFolder.path, 1024) + ", outside the level folder " +
                          QuoteForMessage(levelFolders.levelFolder.path, 1024) + ", so the level is not saved there.";
    return shown + " leads out of the level folder, to " + QuoteForMessage(levelFolders.fileFolder.path, 48);
  }
  // A kit name counts only in the level folder itself; the same name in a subfolder is an ordinary
  // level.
  if (KitFileRole(levelFolders.fileName) != nullptr &&
      IsSameFolder(levelFolders.fileFolder, levelFolders.levelFolder)) {
    return shown + " leads to the kit's own file " + QuoteForMessage(levelFolders.fileName);
  }
  EntryInfo entry;
  // An entry that can't be read raises no problem, so a level file that does not exist yet passes.
  if (ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry) && entry.link) {
    return shown + " was changed to a symbolic link while the editor started";
  }
  return "";
}

}  // namespace

const std::string& HoldLevelFolders(const char* levelFileName) {
  ReleaseLevelFolders();
  LevelTarget target = CheckLevelTarget(levelFileName);
  levelFolders.problem = target.problem;
  levelFolders.detail = target.detail;
  levelFolders.wayOut = target.wayOut;
  if (!HoldFolder(".", levelFolders.levelFolder)) {
    if (levelFolders.problem.empty()) {
      levelFolders.problem = std::string("the level folder can't be opened (") + std::strerror(errno) + ")";
    }
    return levelFolders.problem;
  }
  const std::string folder = FolderOfPath(target.path);
  if (!HoldFolderIn(levelFolders.levelFolder, folder, levelFolders.fileFolder)) {
    if (levelFolders.problem.empty()) {
      levelFolders.problem =
          ShowForMessage(levelFileName) + ": its folder can't be opened (" + std::strerror(errno) + ")";
    }
    // Neither folder stays held after a failure here.
    ReleaseFolder(levelFolders.levelFolder);
    return levelFolders.problem;
  }
  levelFolders.fileName = LastPart(target.path);
  // "levels/a.lvl" less the 5 characters of "a.lvl" leaves "levels/", separator included.
  levelFolders.shownFolder =
      folder == "." ? "" : target.path.substr(0, target.path.size() - levelFolders.fileName.size());
  // An earlier problem stays, as detail and wayOut belong to it.
  if (levelFolders.problem.empty()) levelFolders.problem = CheckHeldFolders(levelFileName);
  return levelFolders.problem;
}

void ReleaseLevelFolders() {
  ReleaseFolder(levelFolders.fileFolder);
  ReleaseFolder(levelFolders.levelFolder);
  levelFolders.fileName.clear();
  levelFolders.shownFolder.clear();
  levelFolders.problem.clear();
  levelFolders.detail.clear();
  levelFolders.wayOut.clear();
}

// fileFolder is opened last, through levelFolder, so it alone answers for both.
bool LevelFoldersHeld() { return IsFolderHeld(levelFolders.fileFolder); }

std::string ShownBesideLevel(const std::string& name) { return levelFolders.shownFolder + name; }

std::string HiddenBesideLevel(const char* ending) { return "." + levelFolders.fileName + ending; }

std::string MovedLevelFolder() {
  if (!LevelFoldersHeld()) return "";
  std::string now = FolderPathNow(levelFolders.fileFolder);
  // An empty path, as for a deleted folder, is not reported as a move.
  return now.empty() || SamePath(now, levelFolders.fileFolder.path) ? "" : now;
}

bool LevelFolderDeleted() {
  if (!LevelFoldersHeld()) return false;
  // errno tells a deleted folder from one whose path can't be found for another reason.
  return FolderPathNow(levelFolders.fileFolder).empty() && errno == ENOENT;
}
