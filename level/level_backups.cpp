/*
 * Judges whether the file a save is about to replace is worth keeping, and copies it aside under a
 * numbered name if so. ExamineOldFile fills an OldFile, NeedsBackup decides from it, and
 * KeepBackup makes the copy; LevelFileHasABackup and BackupName answer questions about the same
 * series of names. They share the folder and file name in levelFolders, which must be set up
 * first: of the functions here, BackupName alone tests LevelFoldersHeld.
 */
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
#include "level/level_targets.h"
#include "level/loaded_file.h"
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
    // Free means the lookup failed with ENOENT. Any other failure counts as taken, so an entry
    // that can't be examined is passed over.
    if (!ReadEntryIn(levelFolders.fileFolder, candidate.c_str(), entry) && errno == ENOENT) return candidate;
  }
  return "";
}

// Reads errno, so call it before CloseFile or anything else that may change it.
std::string ErrnoText(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// Copies source from its start into the backup's temporary file.
bool CopyBytes(int source, SafeReplace& copy, std::string& reason) {
  unsigned char chunk[16384];
  // The offset moves only after a successful write, so an interrupted read is repeated at the same
  // place. 40000 bytes go as 16384, 16384 and 7232, then a read of 0 ends the copy.
  for (long long at = 0;;) {
    long got = ReadAt(source, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = ErrnoText("cannot read the level file to keep a backup");
      return false;
    }
    if (got == 0) return true;
    // reason stays untouched here: KeepBackup tells a write failure from a read failure by that.
    if (!WriteReplace(copy, chunk, static_cast<size_t>(got))) return false;
    at += got;
  }
}

std::string AllTakenReason() {
  return "cannot keep a backup: " + ShowForMessage(ShownBesideLevel(BackupCandidate(0))) +
         " and the numbered ones up to " + ShowForMessage(ShownBesideLevel(BackupCandidate(kMaxBackupNumber))) +
         " all exist";
}

}  // namespace

// Each early return leaves levelWidth at -1, which NeedsBackup takes as "not known to be a level".
OldFile ExamineOldFile() {
  OldFile old;
  EntryInfo entry;
  if (!ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry)) {
    // No file there is not an error: there is simply nothing to keep.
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
  // A read of 0 bytes, as when the file has shrunk since, sets neither error nor width.
  if (got < 0) old.error = errno;
  CloseFile(fd);
  if (got == 1 && last == kLevelEndByte) old.levelWidth = static_cast<int32_t>(columns);
  return old;
}

bool NeedsBackup(const OldFile& old, int32_t width, bool always) {
  if (!old.regular || old.size == 0) return false;
  // Saving 200 columns over a level of 300 needs a backup; saving 300 over 200 doesn't, unless
  // always is set.
  return always || old.levelWidth < 0 || old.levelWidth > width;
}

// reason must come in empty, since a text in it after a failed copy is taken for CopyBytes' own.
bool KeepBackup(std::string& backup, std::string& reason) {
  int source = OpenLevelFile();
  if (source < 0) {
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  EntryInfo entry;
  const unsigned mode = ReadEntryIn(levelFolders.fileFolder, levelFolders.fileName.c_str(), entry) ? entry.mode : 0644;
  std::string first = FirstFreeBackupName();
  // Checked before copying, so a full series costs no copy.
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
  // Names the backup in the failure message if no name gets tried below.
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
  // Still true only when every candidate gave EEXIST; any other error cleared it.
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
      ReadWholeFile(level, identity.size, bytes)) {
    for (int number = 0; number <= kMaxBackupNumber && !found; ++number) {
      const std::string candidate = BackupCandidate(number);
      EntryInfo entry;
      // The size is compared first, so only candidates of equal length are read.
      if (!ReadEntryIn(levelFolders.fileFolder, candidate.c_str(), entry) || !entry.regular ||
          entry.size != identity.size) {
        continue;
      }
      std::string problem;
      int backup = OpenInputFileIn(levelFolders.fileFolder, candidate.c_str(), problem);
      if (backup < 0) continue;
      found = ReadWholeFile(backup, identity.size, backupBytes) && backupBytes == bytes;
      CloseFile(backup);
    }
  }
  CloseFile(level);
  return found;
}

// Reserves nothing: KeepBackup searches again and may end up with a later name.
std::string BackupName() {
  if (!LevelFoldersHeld()) return "";
  std::string first = FirstFreeBackupName();
  return first.empty() ? "" : ShownBesideLevel(first);
}
