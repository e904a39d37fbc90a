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

#include <unistd.h>

namespace {

bool Fail(SafeReplace& replace, ReplaceStep step) {
  replace.failedStep = step;
  return false;
}

// Closes what is open; true when the close lost nothing.
bool CloseTemporary(SafeReplace& replace) {
  bool closed = true;
  if (replace.stream != nullptr) {
    closed = std::fclose(replace.stream) == 0;
  } else if (replace.fd >= 0) {
    closed = close(replace.fd) == 0;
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
  const char* found = std::strchr(kLetters, *last);
  *last = kLetters[((found != nullptr ? found - kLetters : 0) + 1) % kHandlerFileTries];
}

void PrepareReplace(SafeReplace& replace, const std::string& target, const std::string& pattern) {
  ReleaseFolder(replace.ownFolder);
  replace.folder = nullptr;
  replace.folderPath = FolderOfPath(target.empty() ? pattern : target);
  replace.target = target.empty() ? "" : LastPart(target);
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
  replace.stream = fdopen(replace.fd, "wb");
  return replace.stream != nullptr || Fail(replace, kReplaceWrite);
}

bool WriteReplace(SafeReplace& replace, const void* bytes, size_t size) {
  bool written = replace.stream != nullptr ? std::fwrite(bytes, 1, size, replace.stream) == size
                                           : WriteAll(replace.fd, bytes, size);
  return written || Fail(replace, kReplaceWrite);
}

bool FinishReplace(SafeReplace& replace, unsigned mode) {
  bool ok = true;
  if (replace.stream != nullptr && (std::fflush(replace.stream) != 0 || std::ferror(replace.stream))) {
    ok = Fail(replace, kReplaceWrite);
  } else if (!SetFileMode(replace.fd, mode)) {
    ok = Fail(replace, kReplaceMode);
  } else if (!FlushFileToDisk(replace.fd)) {
    ok = Fail(replace, kReplaceFlush);
  }
  if (!ok) AbandonReplace(replace);
  replace.finished = ok;
  return ok;
}

bool CommitReplace(SafeReplace& replace, unsigned mode) {
  if (!replace.finished && !FinishReplace(replace, mode)) return false;
  const HeldFolder* folder = FolderOf(replace);
  if (folder == nullptr) {
    AbandonReplace(replace);
    return Fail(replace, kReplaceRename);
  }
  if (!replace.target.empty()) {
    bool placed = false;
    EntryInfo there;
    if (ReadEntryIn(*folder, replace.target.c_str(), there) && there.special != nullptr) {
      errno = EINVAL;
    } else {
      placed = RenameOverTarget(replace, *folder);
    }
    if (!placed) {
      AbandonReplace(replace);
      return Fail(replace, kReplaceRename);
    }
  }
  // Closed only now: the lock on the temporary file lasts until its rename.
  // Its bytes are on disk already, so a failing close loses nothing.
  CloseTemporary(replace);
  // Makes the rename itself durable; the new file is complete either way.
  FlushHeldFolder(*folder);
  return true;
}

bool CommitWithoutReplacing(SafeReplace& replace, const std::string& name) {
  const HeldFolder* folder = FolderOf(replace);
  if (folder == nullptr || !RenameWithoutReplacingIn(*folder, replace.temporary.c_str(), name.c_str())) {
    return Fail(replace, kReplaceRename);
  }
  CloseTemporary(replace);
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
