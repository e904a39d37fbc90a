// Which file a save of the level writes, and whether it may. A level pack
// unpacked from someone else's archive can carry symbolic links, FIFOs and
// device nodes, so the name in "length.txt" is not enough: what the links
// lead to must be a regular file (or nothing yet) inside the level folder,
// and not one of the kit's own files. The lock, the recovery copy and the
// backups lie beside that file, so they are kept inside with it.
#pragma once

#include <cstdio>
#include <string>

// Set to 1 by a user whose own folders lead elsewhere (a levels folder that
// is a link to a synced or shared one); a level pack can't set it.
constexpr char kAllowLinksOutVariable[] = "QUILLMOOR_ALLOW_LINKS_OUT";
bool LinksOutAllowed();

// Follows the symbolic links of path's last part, one after another, so
// that a link stays a link when its target is replaced. Folders on the way
// are left to the system. False with the reason when a link can't be read
// or the chain does not end.
bool FollowSymbolicLinks(std::string& path, std::string& reason);

struct LevelTarget {
  std::string path;     // the file at the end of the level file's links
  std::string problem;  // why it may not be written, short enough for " FAILED" after it; empty: it may
  std::string detail;   // the whole story for standard error, when the problem is cut short
  std::string wayOut;   // what the user can do about the problem, when there is something
};

// Checks the level file name (as found on disk) now: links leading out of
// the level folder (unless allowed), to a kit file, to something else than
// a regular file, or a file whose write permission is off. Folders are
// passed: reading and saving them fail with their own reasons.
LevelTarget CheckLevelTarget(const char* levelFileName);

// The same checks for "length.txt" (settingsName, as found on disk), which
// the save of a new width and level-tool import-tmx --length rewrite: its
// links stay inside the level folder and lead to a regular file or nothing
// yet, which is no other kit file and not the level file.
LevelTarget CheckSettingsTarget(const char* settingsName, const char* levelFileName);

// The file the level is saved to, or empty when CheckLevelTarget finds a
// problem. The session holds its folder (level/level_folders.h), where the
// lock, the recovery copy and the backups lie too.
std::string LevelTargetPath(const char* levelFileName);
