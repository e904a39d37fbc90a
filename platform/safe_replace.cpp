/*
 * Carries one SafeReplace through its steps: prepare, begin, write, finish, commit. A step that
 * fails records itself in failedStep and leaves the reason in errno, so the cleanup saves errno
 * around calls that may change it. An fd of -1 marks the temporary file as closed, which is how
 * the commit knows that the finish has already run.
 */
#include "platform/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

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
    // fclose closes the descriptor under the stream as well, so fd must not be closed a second
    // time.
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

}  // namespace

void NextHandlerFileName(char* path, size_t length) {
  char* last = path + length - 1;
  // The last letter moves one place on: 'a' becomes 'b' and '9' wraps round to 'a'. A character
  // that isn't in the list counts as 'a'.
  const char* found = std::strchr(kLetters, *last);
  *last = kLetters[((found != nullptr ? found - kLetters : 0) + 1) % kHandlerFileTries];
}

void PrepareReplace(SafeReplace& replace, const std::string& target, const std::string& pattern) {
  replace.target = target;
  replace.temporary = pattern;
  replace.folder = FolderOfPath(target.empty() ? pattern : target);
}

bool BeginReplace(SafeReplace& replace) {
  // An earlier begin has put a real name here, and mkstemp fails without its six X characters, so
  // they are restored.
  if (replace.temporary.size() >= 6) std::memcpy(&replace.temporary[replace.temporary.size() - 6], "XXXXXX", 6);
  replace.stream = nullptr;
  replace.fd = replace.hidden ? CreateHiddenTemporaryFile(replace.temporary) : CreateTemporaryFile(replace.temporary);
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
  // Bytes still in the stdio buffer would be missed by the disk flush below, so they go out first;
  // ferror catches a write that failed earlier.
  if (replace.stream != nullptr && (std::fflush(replace.stream) != 0 || std::ferror(replace.stream))) {
    ok = Fail(replace, kReplaceWrite);
  } else if (!SetFileMode(replace.fd, mode)) {
    ok = Fail(replace, kReplaceMode);
  } else if (!FlushFileToDisk(replace.fd)) {
    ok = Fail(replace, kReplaceFlush);
  }
  int error = errno;
  if (!CloseTemporary(replace) && ok) {
    ok = Fail(replace, kReplaceWrite);
    error = errno;
  }
  if (!ok) {
    std::remove(replace.temporary.c_str());
    errno = error;
  }
  return ok;
}

bool CommitReplace(SafeReplace& replace, unsigned mode) {
  if (replace.fd >= 0 && !FinishReplace(replace, mode)) return false;
  if (!replace.target.empty()) {
    bool placed = false;
    // A rename would put a plain file in place of a FIFO or a device. A folder gets past this test
    // and is refused by ReplaceFileWith.
    if (SpecialFileKind(replace.target.c_str()) != nullptr) {
      errno = EINVAL;
    } else {
      placed = ReplaceFileWith(replace.temporary.c_str(), replace.target.c_str());
    }
    if (!placed) {
      AbandonReplace(replace);
      return Fail(replace, kReplaceRename);
    }
  }
  // Makes the rename itself durable; the new file is complete either way.
  FlushFolder(replace.folder);
  return true;
}

bool CommitWithoutReplacing(SafeReplace& replace, const std::string& name) {
  // On failure the temporary file stays, so the caller can try another name or must abandon it.
  if (!RenameWithoutReplacing(replace.temporary.c_str(), name.c_str())) return Fail(replace, kReplaceRename);
  FlushFolder(replace.folder);
  return true;
}

void AbandonReplace(SafeReplace& replace) {
  int error = errno;
  CloseTemporary(replace);
  std::remove(replace.temporary.c_str());
  errno = error;
}
