#include "level/settings_save.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_folders.h"
#include "level/level_lock.h"
#include "level/level_save.h"
#include "level/level_settings.h"
#include "level/level_settings_writing.h"
#include "level/level_targets.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

// More than any length.txt the editor reads holds: a width, blanks and a
// name of at most 79 characters.
constexpr size_t kMostSettingsBytes = 1 << 20;

struct SettingsFile {
  HeldFolder folder;
  std::string name;       // in its folder
  std::string shown;      // for messages: "length.txt"
  std::string problem;    // found at start: why it may not be replaced
  std::string levelName;  // for a new length.txt
  int32_t widthOnDisk = 0;
};

SettingsFile settings;

std::string LastPart(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

// Its bytes through its folder: true with found false when there is none.
bool ReadSettingsBytes(std::string& bytes, bool& found, std::string& reason) {
  bytes.clear();
  found = false;
  std::string notAFile;
  int fd = OpenInputFileIn(settings.folder, settings.name.c_str(), notAFile);
  if (fd < 0) {
    if (!notAFile.empty()) {
      reason = settings.shown + " " + notAFile;
      return false;
    }
    if (errno == ENOENT) return true;
    reason = settings.shown + " can't be read (" + std::strerror(errno) + ")";
    return false;
  }
  found = true;
  char chunk[4096];
  for (;;) {
    long got = ReadAt(fd, chunk, sizeof chunk, static_cast<long long>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = settings.shown + " can't be read (" + std::strerror(errno) + ")";
      CloseFile(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
    if (bytes.size() > kMostSettingsBytes) {
      reason = settings.shown + " is too big for a length.txt";
      CloseFile(fd);
      return false;
    }
  }
  CloseFile(fd);
  return true;
}

}  // namespace

void HoldSettingsFile(const char* levelFileName, int32_t loadedWidth) {
  ReleaseSettingsFile();
  settings.widthOnDisk = loadedWidth;
  settings.levelName = levelFileName;
  const std::string& found = SettingsFileName();
  settings.shown = ShowForMessage(found);
  LevelTarget target = CheckSettingsTarget(found.c_str(), levelFileName);
  settings.problem = target.problem;
  if (!settings.problem.empty()) return;
  if (!IsFolderHeld(levelFolders.levelFolder) ||
      !HoldFolderIn(levelFolders.levelFolder, FolderOfPath(target.path), settings.folder)) {
    settings.problem = settings.shown + ": its folder can't be opened (" + std::strerror(errno) + ")";
    return;
  }
  // Checked again through the folder now held: one swapped for a link since
  // the check by path would lead the write outside.
  if (!LinksOutAllowed() && !IsFolderWithin(settings.folder, levelFolders.levelFolder)) {
    settings.problem =
        settings.shown + " leads out of the level folder, to " + QuoteForMessage(settings.folder.path, 48);
    ReleaseFolder(settings.folder);
    return;
  }
  settings.name = LastPart(target.path);
  // A temporary file a killed save of it left there, under the level's
  // lock, as the level's own are removed.
  if (LevelLockHeld() && !IsSameFolder(settings.folder, levelFolders.fileFolder)) {
    RemoveStaleTemporaries(settings.folder, kSaveTemporaryName);
  }
}

void ReleaseSettingsFile() {
  ReleaseFolder(settings.folder);
  settings.name.clear();
  settings.problem.clear();
}

std::string SettingsWidthProblem() {
  if (!settings.problem.empty()) return settings.problem;
  if (!IsFolderHeld(settings.folder)) return settings.shown + ": its folder is not held";
  EntryInfo entry;
  if (!ReadEntryIn(settings.folder, settings.name.c_str(), entry)) return "";
  if (entry.link) return settings.shown + " was made a symbolic link during the session";
  if (entry.special != nullptr) return settings.shown + " is " + entry.special + ", not a file";
  if (!entry.regular) return settings.shown + " is not a file";
  if (entry.writeProtected) return settings.shown + " is read-only";
  return "";
}

bool SaveSettingsWidth(int32_t width, std::string& reason) {
  if (width == settings.widthOnDisk) return true;
  reason = SettingsWidthProblem();
  if (!reason.empty()) return false;
  std::string bytes, encoded;
  bool found = false;
  if (!ReadSettingsBytes(bytes, found, reason)) return false;
  if (!found) {
    encoded = EncodeNewSettings(width, settings.levelName);
  } else if (!EncodeSettingsWidth(bytes, width, encoded)) {
    reason = settings.shown + " no longer starts with a width";
    return false;
  }
  SafeReplace replace;
  PrepareReplaceIn(replace, settings.folder, settings.name, kSaveTemporaryName);
  replace.shownName = settings.shown;
  if (!BeginReplace(replace) || !WriteReplace(replace, encoded.data(), encoded.size()) || !CommitReplace(replace)) {
    reason = settings.shown + ": " + DescribeReplaceFailure(replace);
    return false;
  }
  settings.widthOnDisk = width;
  return true;
}
