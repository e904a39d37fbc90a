#include "level/level_backups.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/level_format.h"
#include "level/level_settings.h"
#include "level/level_targets.h"
#include "level/startup_notices.h"
#include "level/tile_map.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

constexpr int kMaxBackupNumber = 99;
constexpr int64_t kLargestLevelSize = LevelFileSize(kMaxLevelWidth);

// NAME.bak, then NAME.1.bak to NAME.99.bak, in the level file's folder.
std::string BackupCandidate(int number) {
  const std::string& name = levelFolders.fileName;
  return number == 0 ? name + ".bak" : name + "." + std::to_string(number) + ".bak";
}

std::string FirstFreeBackupName() {
  for (int number = 0; number <= kMaxBackupNumber; ++number) {
    std::string candidate = BackupCandidate(number);
    EntryInfo entry;
    if (!ReadEntryIn(levelFolders.fileFolder, candidate.c_str(), entry) && errno == ENOENT) return candidate;
  }
  return "";
}

std::string ErrnoText(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// Copies source from its start into the backup's temporary file.
bool CopyBytes(int source, SafeReplace& copy, std::string& reason) {
  unsigned char chunk[16384];
  for (long long at = 0;;) {
    long got = ReadAt(source, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = ErrnoText("cannot read the level file to keep a backup");
      return false;
    }
    if (got == 0) return true;
    if (!WriteReplace(copy, chunk, static_cast<size_t>(got))) return false;
    at += got;
  }
}

std::string AllTakenReason() {
  return "cannot keep a backup: " + ShowForMessage(ShownBesideLevel(BackupCandidate(0))) +
         " and the numbered ones up to " + ShowForMessage(ShownBesideLevel(BackupCandidate(kMaxBackupNumber))) +
         " all exist";
}

struct LoadedFile {
  bool exists = false;
  FileIdentity identity;
  bool haveBytes = false;
  std::vector<unsigned char> bytes;
};
LoadedFile loadedFile;

bool ReadWhole(int fd, int64_t size, std::vector<unsigned char>& bytes) {
  bytes.assign(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    long got = ReadAt(fd, bytes.data() + done, bytes.size() - done, static_cast<long long>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The level file, opened through its folder; -1 with errno when it can't be.
int OpenLevelFile() {
  std::string problem;
  int fd = OpenInputFileIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), problem);
  if (fd < 0 && !problem.empty()) errno = EINVAL;
  return fd;
}

}  // namespace

OldFile ExamineOldFile() {
  OldFile old;
  EntryInfo entry;
  if (!ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry)) {
    if (errno != ENOENT && errno != ENOTDIR) old.error = errno;
    return old;
  }
  // A folder is never copied: replacing it fails.
  if (!entry.regular) return old;
  old.regular = true;
  old.size = entry.size;
  const int64_t columns = LevelColumnsOfSize(old.size);
  if (columns < 0 || columns > INT32_MAX) return old;
  int fd = OpenLevelFile();
  if (fd < 0) {
    old.error = errno;
    return old;
  }
  unsigned char last = 0;
  long got = ReadAt(fd, &last, 1, old.size - 1);
  if (got < 0) old.error = errno;
  CloseFile(fd);
  if (got == 1 && last == kLevelEndByte) old.levelWidth = static_cast<int32_t>(columns);
  return old;
}

bool NeedsBackup(const OldFile& old, int32_t width, bool always) {
  if (!old.regular || old.size == 0) return false;
  return always || old.levelWidth < 0 || old.levelWidth > width;
}

bool KeepBackup(std::string& backup, std::string& reason) {
  int source = OpenLevelFile();
  if (source < 0) {
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  EntryInfo entry;
  const unsigned mode = ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry) ? entry.mode : 0644;
  std::string first = FirstFreeBackupName();
  if (first.empty()) {
    reason = AllTakenReason();
    CloseFile(source);
    return false;
  }
  // Hidden, so that one a kill leaves behind is never taken for a backup.
  SafeReplace copy;
  PrepareReplaceIn(copy, levelFolders.fileFolder, "", HiddenBesideLevel(kBackupTemporaryEnding));
  copy.mode = mode;
  const bool copied = BeginReplace(copy) && CopyBytes(source, copy, reason);
  CloseFile(source);
  if (!copied && !reason.empty()) return false;
  backup = first;
  bool placed = copied && FinishReplace(copy);
  // The first free name, or the next one free when another is made
  // meanwhile: never one that holds a file.
  for (int number = 0; placed && number <= kMaxBackupNumber; ++number) {
    backup = BackupCandidate(number);
    if (CommitWithoutReplacing(copy, backup)) {
      backup = ShownBesideLevel(backup);
      return true;
    }
    if (errno != EEXIST) placed = false;
  }
  if (placed) {
    reason = AllTakenReason();
    return false;
  }
  reason = "cannot keep the backup " + ShowForMessage(ShownBesideLevel(backup)) + ": " + DescribeReplaceFailure(copy);
  return false;
}

bool LevelFileHasABackup() {
  int level = OpenLevelFile();
  if (level < 0) return false;
  FileIdentity identity;
  std::vector<unsigned char> bytes, backupBytes;
  bool found = false;
  if (ReadFileIdentity(level, identity) && identity.size > 0 && identity.size <= kLargestLevelSize &&
      ReadWhole(level, identity.size, bytes)) {
    for (int number = 0; number <= kMaxBackupNumber && !found; ++number) {
      const std::string candidate = BackupCandidate(number);
      EntryInfo entry;
      if (!ReadEntryIn(levelFolders.fileFolder, candidate.c_str(), entry) || !entry.regular ||
          entry.size != identity.size) {
        continue;
      }
      std::string problem;
      int backup = OpenInputFileIn(levelFolders.fileFolder, candidate.c_str(), problem);
      if (backup < 0) continue;
      found = ReadWhole(backup, identity.size, backupBytes) && backupBytes == bytes;
      CloseFile(backup);
    }
  }
  CloseFile(level);
  return found;
}

void RememberLoadedFile(int fd) {
  loadedFile = LoadedFile{};
  if (fd < 0 || !ReadFileIdentity(fd, loadedFile.identity)) return;
  loadedFile.exists = true;
  if (loadedFile.identity.size <= kLargestLevelSize) {
    loadedFile.haveBytes = ReadWhole(fd, loadedFile.identity.size, loadedFile.bytes);
  }
}

bool ChangedSinceLoaded() {
  int fd = OpenLevelFile();
  if (fd < 0) return false;
  FileIdentity now;
  bool changed = !ReadFileIdentity(fd, now) || !loadedFile.exists || !(now == loadedFile.identity);
  if (!changed && now.size <= kLargestLevelSize) {
    std::vector<unsigned char> bytes;
    changed = !loadedFile.haveBytes || !ReadWhole(fd, now.size, bytes) || bytes != loadedFile.bytes;
  }
  CloseFile(fd);
  return changed;
}

void RememberSavedFile() {
  int saved = OpenLevelFile();
  RememberLoadedFile(saved);
  if (saved >= 0) CloseFile(saved);
}

std::string BackupNameFor(const char*) {
  if (!LevelFoldersHeld()) return "";
  std::string first = FirstFreeBackupName();
  return first.empty() ? "" : ShownBesideLevel(first);
}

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
  std::string backup = BackupNameFor(name);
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
