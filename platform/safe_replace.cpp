#include "platform/safe_replace.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

bool Fail(SafeReplace& replace, ReplaceStep step) {
  replace.failedStep = step;
  replace.error = errno;
  return false;
}

// A step that failed: the replace is abandoned, errno kept.
bool FailAndAbandon(SafeReplace& replace, ReplaceStep step) {
  Fail(replace, step);
  AbandonReplace(replace);
  return false;
}

// Closes what is open; true when the close lost nothing.
bool CloseTemporary(SafeReplace& replace) {
  bool closed = true;
  if (replace.stream != nullptr) {
    closed = std::fclose(replace.stream) == 0;
  } else if (replace.fd >= 0) {
    closed = CloseFile(replace.fd);
  }
  replace.stream = nullptr;
  replace.fd = -1;
  return closed;
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(sizeof kLetters - 1 == kHandlerFileTries, "every letter is tried once");

std::string LastPart(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

// The folder, held now if it is the replace's own.
const HeldFolder* FolderOf(SafeReplace& replace) {
  if (replace.folder != nullptr) return replace.folder;
  if (!IsFolderHeld(replace.ownFolder) && !HoldFolder(replace.folderPath, replace.ownFolder)) return nullptr;
  return &replace.ownFolder;
}

// How long a held target is tried again: QUILLMOOR_HELD_FILE_RETRY_MS, for
// tests, else the default.
int HeldFileRetryMilliseconds() {
  const std::string value = EnvironmentValue("QUILLMOOR_HELD_FILE_RETRY_MS");
  if (value.empty()) return kHeldFileRetryMilliseconds;
  int milliseconds = 0;
  for (const char* at = value.c_str(); *at != 0; ++at) {
    if (!(DigitValue(*at, 10) >= 0) || milliseconds > 3600000) return kHeldFileRetryMilliseconds;
    milliseconds = milliseconds * 10 + (*at - '0');
  }
  return milliseconds;
}

constexpr int kHeldFilePauseMilliseconds = 50;

// The rename over the target; EBUSY is the system's word for a file another
// program holds (a virus scanner, a backup or sync tool), which lets go soon.
bool RenameOverTarget(SafeReplace& replace, const HeldFolder& folder) {
  const int limit = HeldFileRetryMilliseconds();
  for (int waited = 0;; waited += kHeldFilePauseMilliseconds) {
    if (RenameIn(folder, replace.temporary.c_str(), replace.target.c_str())) return true;
    if (errno != EBUSY || waited >= limit) return false;
    if (waited == 0) {
      const std::string& name = replace.shownName.empty() ? replace.target : replace.shownName;
      PrintText(stderr, "%s: \"%s\" is held by another program; trying again\n", NoticeName().c_str(), name.c_str());
      std::fflush(stderr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kHeldFilePauseMilliseconds));
  }
}

}  // namespace

SafeReplace::~SafeReplace() {
  if (fd >= 0 || stream != nullptr) AbandonReplace(*this);
  ReleaseFolder(ownFolder);
}

void NextHandlerFileName(char* path, size_t length) {
  char* last = path + length - 1;
  // The last letter moves one place on: 'a' becomes 'b' and '9' wraps round to 'a'. A character
  // that isn't in the list counts as 'a'.
  const char* found = std::strchr(kLetters, *last);
  *last = kLetters[((found != nullptr ? found - kLetters : 0) + 1) % kHandlerFileTries];
}

void PrepareReplace(SafeReplace& replace, const std::string& target, const std::string& pattern) {
  ReleaseFolder(replace.ownFolder);
  replace.folder = nullptr;
  replace.folderPath = FolderOfPath(target.empty() ? pattern : target);
  replace.target = target.empty() ? "" : LastPart(target);
  // A target that ends in a separator ("out/") names a folder, which the
  // commit refuses as one; an empty name would keep the temporary file.
  if (!target.empty() && (replace.target.empty() || replace.target == "..")) replace.target = ".";
  replace.temporary = LastPart(pattern);
}

void PrepareReplaceIn(SafeReplace& replace, const HeldFolder& folder, const std::string& target,
                      const std::string& pattern) {
  ReleaseFolder(replace.ownFolder);
  replace.folder = &folder;
  replace.folderPath.clear();
  replace.target = target;
  replace.temporary = pattern;
}

std::string ReplacePathOf(const SafeReplace& replace, const std::string& name) {
  if (replace.folder != nullptr || replace.folderPath.empty() || replace.folderPath == ".") return name;
  return JoinPath(replace.folderPath, name.c_str());
}

bool BeginReplace(SafeReplace& replace) {
  if (replace.temporary.size() >= 6) std::memcpy(&replace.temporary[replace.temporary.size() - 6], "XXXXXX", 6);
  replace.stream = nullptr;
  replace.fd = -1;
  replace.finished = false;
  const HeldFolder* folder = FolderOf(replace);
  if (folder != nullptr) replace.fd = CreateTemporaryFileIn(*folder, replace.temporary, replace.hidden);
  return replace.fd >= 0 || Fail(replace, kReplaceCreate);
}

bool OpenReplaceStream(SafeReplace& replace) {
  replace.stream = OpenStreamOnFile(replace.fd, "wb");
  return replace.stream != nullptr || FailAndAbandon(replace, kReplaceWrite);
}

bool WriteReplace(SafeReplace& replace, const void* bytes, size_t size) {
  bool written = replace.stream != nullptr ? std::fwrite(bytes, 1, size, replace.stream) == size
                                           : WriteAll(replace.fd, bytes, size);
  return written || FailAndAbandon(replace, kReplaceWrite);
}

namespace {

// The permission bits the file gets: the writer's, else those of the
// regular file at the target (through the held folder, or at the end of
// the path's links), else a new file's.
unsigned ModeOf(const SafeReplace& replace) {
  if (replace.mode != kModeOfTarget) return replace.mode;
  EntryInfo entry;
  bool found = false;
  if (!replace.target.empty()) {
    found = replace.folder != nullptr
                ? ReadEntryIn(*replace.folder, replace.target.c_str(), entry)
                : ReadEntryFollowed(JoinPath(replace.folderPath, replace.target.c_str()).c_str(), entry);
  }
  return found && entry.regular ? entry.mode : DefaultFileMode();
}

// Where no rename can refuse to replace: the name is created exclusively,
// so nothing is ever replaced, and the temporary file's bytes are written
// into it in place, flushed to disk. A failure removes what was made.
bool WriteInPlace(SafeReplace& replace, const HeldFolder& folder, const std::string& name) {
  const int target = CreateNewFileIn(folder, name.c_str(), ModeOf(replace));
  if (target < 0) return Fail(replace, kReplaceName);
  bool ok = true;
  unsigned char chunk[16384];
  for (long long at = 0; ok;) {
    long got = ReadAt(replace.fd, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    ok = got > 0 && WriteAll(target, chunk, static_cast<size_t>(got));
    if (!ok) Fail(replace, kReplaceWrite);
    at += got;
  }
  if (ok && !FlushFileToDisk(target)) ok = Fail(replace, kReplaceFlush);
  if (!CloseFile(target) && ok) ok = Fail(replace, kReplaceWrite);
  if (!ok) {
    const int error = errno;
    RemoveIn(folder, name.c_str());
    errno = error;
  }
  return ok;
}

}  // namespace

bool FinishReplace(SafeReplace& replace) {
  if (replace.stream != nullptr && (std::fflush(replace.stream) != 0 || std::ferror(replace.stream))) {
    return FailAndAbandon(replace, kReplaceWrite);
  }
  if (!SetFileMode(replace.fd, ModeOf(replace))) return FailAndAbandon(replace, kReplaceMode);
  if (!FlushFileToDisk(replace.fd)) return FailAndAbandon(replace, kReplaceFlush);
  replace.finished = true;
  return true;
}

bool CommitReplace(SafeReplace& replace) {
  if (!replace.finished && !FinishReplace(replace)) return false;
  const HeldFolder* folder = FolderOf(replace);
  if (folder == nullptr) return FailAndAbandon(replace, kReplaceRename);
  if (!replace.target.empty()) {
    bool placed = false;
    EntryInfo there;
    if (ReadEntryIn(*folder, replace.target.c_str(), there) && there.special != nullptr) {
      errno = EINVAL;
    } else {
      placed = RenameOverTarget(replace, *folder);
    }
    if (!placed) return FailAndAbandon(replace, kReplaceRename);
  }
  // Closed only now: the lock on the temporary file lasts until its rename.
  // Its bytes are on disk already, so a failing close loses nothing.
  CloseTemporary(replace);
  replace.finished = false;
  // Makes the rename itself durable; the new file is complete either way.
  FlushHeldFolder(*folder);
  return true;
}

bool CommitWithoutReplacing(SafeReplace& replace, const std::string& name) {
  if (!replace.finished && !FinishReplace(replace)) return false;
  const HeldFolder* folder = FolderOf(replace);
  if (folder == nullptr) return FailAndAbandon(replace, kReplaceName);
  if (!RenameWithoutReplacingIn(*folder, replace.temporary.c_str(), name.c_str())) {
    if (errno != ENOTSUP) {
      // A name taken leaves the temporary file for the next name tried.
      if (errno == EEXIST) return Fail(replace, kReplaceName);
      return FailAndAbandon(replace, kReplaceName);
    }
    if (!WriteInPlace(replace, *folder, name)) {
      if (replace.error == EEXIST) return false;
      errno = replace.error;
      AbandonReplace(replace);
      return false;
    }
    // Its bytes are under the name now.
    RemoveIn(*folder, replace.temporary.c_str());
  }
  CloseTemporary(replace);
  replace.finished = false;
  FlushHeldFolder(*folder);
  return true;
}

void AbandonReplace(SafeReplace& replace) {
  int error = errno;
  const bool open = replace.fd >= 0 || replace.stream != nullptr;
  const HeldFolder* folder = replace.folder != nullptr         ? replace.folder
                             : IsFolderHeld(replace.ownFolder) ? &replace.ownFolder
                                                               : nullptr;
  // Removed while it is still locked, so no cleaner meets it half gone.
  if (open && folder != nullptr) RemoveIn(*folder, replace.temporary.c_str());
  CloseTemporary(replace);
  replace.finished = false;
  errno = error;
}

std::string DescribeReplaceFailure(const SafeReplace& replace, const char* target) {
  std::string what = "cannot write the temporary file";
  switch (replace.failedStep) {
    case kReplaceCreate:
      what = "cannot create a temporary file";
      break;
    case kReplaceWrite:
      break;
    case kReplaceMode:
      what = "cannot set the permissions of the temporary file";
      break;
    case kReplaceFlush:
      what = "cannot flush the temporary file to disk";
      break;
    case kReplaceRename:
      // Windows' sharing violation, after the tries again.
      what = std::string("cannot replace ") + target;
      if (replace.error == EBUSY) return what + ": another program holds it open";
      break;
    case kReplaceName:
      what = "cannot give the file its name";
      break;
  }
  return what + " (" + std::strerror(replace.error) + ")";
}

void RemoveStaleTemporaries(const HeldFolder& folder, const std::string& pattern) {
  if (pattern.size() < 7) return;
  const std::string start = pattern.substr(0, pattern.size() - 6);
  std::vector<std::string> names;
  if (!ListFolder(folder, names)) return;
  for (const std::string& name : names) {
    if (name.size() != pattern.size() || name.compare(0, start.size(), start) != 0) continue;
    bool letters = true;
    for (size_t i = start.size(); i < name.size(); ++i) letters = letters && std::strchr(kLetters, name[i]) != nullptr;
    if (letters) RemoveUnheldFile(folder, name.c_str());
  }
}

void RemoveStaleTemporaries(SafeReplace& replace) {
  if (const HeldFolder* folder = FolderOf(replace)) RemoveStaleTemporaries(*folder, replace.temporary);
}
