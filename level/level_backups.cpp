#include "level/level_backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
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

// NAME.bak, then NAME.1.bak to NAME.99.bak.
std::string BackupCandidate(const std::string& path, int number) {
  return number == 0 ? path + ".bak" : path + "." + std::to_string(number) + ".bak";
}

std::string FirstFreeBackupName(const std::string& path) {
  for (int number = 0; number <= kMaxBackupNumber; ++number) {
    std::string candidate = BackupCandidate(path, number);
    if (!PathEntryExists(candidate.c_str()) && errno == ENOENT) return candidate;
  }
  return "";
}

std::string ErrnoText(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// Copies source from its start into target; shown names the backup in
// reasons.
bool CopyBytes(int source, int target, const std::string& shown, std::string& reason) {
  if (lseek(source, 0, SEEK_SET) != 0) {
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  unsigned char chunk[16384];
  for (;;) {
    ssize_t got = read(source, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = ErrnoText("cannot read the level file to keep a backup");
      return false;
    }
    if (got == 0) break;
    if (!WriteAll(target, chunk, static_cast<size_t>(got))) {
      reason = ErrnoText("cannot write the backup " + shown);
      return false;
    }
  }
  return true;
}

std::string FlushFailure(const std::string& shown) {
  return ErrnoText("cannot flush the backup " + shown + " to disk");
}

std::string AllTakenReason(const std::string& path) {
  return "cannot keep a backup: " + ShowForMessage(BackupCandidate(path, 0)) + " and the numbered ones up to " +
         ShowForMessage(BackupCandidate(path, kMaxBackupNumber)) + " all exist";
}

// Where no rename can refuse to replace: the backup name is created
// exclusively, so nothing is ever replaced, and written in place.
bool KeepBackupInPlace(int source, unsigned mode, const std::string& path, std::string& backup, std::string& reason) {
  int target = -1;
  for (int number = 0; number <= kMaxBackupNumber && target < 0; ++number) {
    backup = BackupCandidate(path, number);
    target = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenBinaryPrivate, mode);
    if (target < 0 && errno != EEXIST) {
      reason = ErrnoText("cannot create the backup " + ShowForMessage(backup));
      return false;
    }
  }
  if (target < 0) {
    reason = AllTakenReason(path);
    return false;
  }
  bool ok = CopyBytes(source, target, ShowForMessage(backup), reason);
  if (ok && !FlushFileToDisk(target)) {
    reason = FlushFailure(ShowForMessage(backup));
    ok = false;
  }
  if (close(target) != 0 && ok) {
    reason = ErrnoText("cannot write the backup " + ShowForMessage(backup));
    ok = false;
  }
  if (!ok) unlink(backup.c_str());
  return ok;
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

}  // namespace

OldFile ExamineOldFile(const std::string& path) {
  OldFile old;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) old.error = errno;
    return old;
  }
  // A folder is never copied: replacing it fails.
  if (!S_ISREG(info.st_mode)) return old;
  old.regular = true;
  old.size = info.st_size;
  const int64_t columns = LevelColumnsOfSize(old.size);
  if (columns < 0 || columns > INT32_MAX) return old;
  int fd = OpenWithoutWaiting(path.c_str());
  if (fd < 0) {
    old.error = errno;
    return old;
  }
  unsigned char last = 0;
  long got = ReadAt(fd, &last, 1, old.size - 1);
  if (got < 0) old.error = errno;
  close(fd);
  if (got == 1 && last == kLevelEndByte) old.levelWidth = static_cast<int32_t>(columns);
  return old;
}

bool NeedsBackup(const OldFile& old, int32_t width, bool always) {
  if (!old.regular || old.size == 0) return false;
  return always || old.levelWidth < 0 || old.levelWidth > width;
}

bool KeepBackup(const std::string& path, std::string& backup, std::string& reason) {
  int source = OpenWithoutWaiting(path.c_str());
  if (source < 0) {
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  struct stat info;
  unsigned mode = fstat(source, &info) == 0 ? (info.st_mode & 07777) : 0644;
  std::string first = FirstFreeBackupName(path);
  if (first.empty()) {
    reason = AllTakenReason(path);
    close(source);
    return false;
  }
  const std::string shown = ShowForMessage(first);
  // Hidden, so that one a kill leaves behind is never taken for a backup.
  SafeReplace copy;
  PrepareReplace(copy, "", HiddenNameBeside(path, ".bak-XXXXXX"));
  if (!BeginReplace(copy)) {
    reason = ErrnoText("cannot create the backup " + shown);
    close(source);
    return false;
  }
  bool ok = CopyBytes(source, copy.fd, shown, reason);
  if (!ok) AbandonReplace(copy);
  if (ok && !FinishReplace(copy, mode)) {
    if (copy.failedStep == kReplaceMode) reason = ErrnoText("cannot set the permissions of the backup " + shown);
    if (copy.failedStep == kReplaceFlush) reason = FlushFailure(shown);
    if (copy.failedStep == kReplaceWrite) reason = ErrnoText("cannot write the backup " + shown);
    ok = false;
  }
  if (!ok) {
    close(source);
    return false;
  }
  for (int number = 0; number <= kMaxBackupNumber; ++number) {
    backup = BackupCandidate(path, number);
    if (CommitWithoutReplacing(copy, backup)) {
      close(source);
      return true;
    }
    if (errno == EEXIST) continue;
    int error = errno;
    AbandonReplace(copy);
    if (error == ENOTSUP) {
      ok = KeepBackupInPlace(source, mode, path, backup, reason);
    } else {
      errno = error;
      reason = ErrnoText("cannot give the backup its name " + ShowForMessage(backup));
      ok = false;
    }
    close(source);
    return ok;
  }
  AbandonReplace(copy);
  close(source);
  reason = AllTakenReason(path);
  return false;
}

void RememberLoadedFile(int fd) {
  loadedFile = LoadedFile{};
  if (fd < 0 || !ReadFileIdentity(fd, loadedFile.identity)) return;
  loadedFile.exists = true;
  if (loadedFile.identity.size <= kLargestLevelSize) {
    loadedFile.haveBytes = ReadWhole(fd, loadedFile.identity.size, loadedFile.bytes);
  }
}

bool ChangedSinceLoaded(const std::string& path) {
  int fd = OpenWithoutWaiting(path.c_str());
  if (fd < 0) return false;
  FileIdentity now;
  bool changed = !ReadFileIdentity(fd, now) || !loadedFile.exists || !(now == loadedFile.identity);
  if (!changed && now.size <= kLargestLevelSize) {
    std::vector<unsigned char> bytes;
    changed = !loadedFile.haveBytes || !ReadWhole(fd, now.size, bytes) || bytes != loadedFile.bytes;
  }
  close(fd);
  return changed;
}

std::string BackupNameFor(const char* levelFileName) {
  std::string path = levelFileName, reason;
  if (!FollowSymbolicLinks(path, reason)) return "";
  return FirstFreeBackupName(path);
}

void ReportPlannedBackup() {
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) return;
  std::string shown = ShowForMessage(name);
  std::string path = name, reason;
  if (!FollowSymbolicLinks(path, reason)) return;
  std::string width = std::to_string(tileMap.width);
  // A typo in length.txt ("100.0 vmr.lvl", "100,vmr.lvl") names another file:
  // seen now, before the session's work goes there.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    // Without a length.txt the name and the width are the defaults: said as such.
    std::string missing = SettingsFileWasMissing() ? "There is no length.txt in this folder, and " : "";
    AddStartupNotice(missing + QuoteForMessage(name, kLevelFileNameSize) + " does not exist: a new empty level of " +
                     width + " columns" + OctalWidthNote() + " is started under that name");
    return;
  }
  const std::string given =
      (SettingsFileWasMissing() ? "there is no length.txt, so the width is " : "length.txt gives ") + width;
  OldFile old = ExamineOldFile(path);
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
