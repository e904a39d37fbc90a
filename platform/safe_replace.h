// Replacing a file so that a reader, a crash or a full disk never finds half
// of it: the new bytes go to a temporary file beside the target, which is
// flushed to disk and then renamed over the target, and the folder is
// flushed; on any failure the temporary file is removed and the target is as
// it was. Every writer of the kit goes through here. Which path is the
// target (links followed or not, kept inside a folder or not) is each
// caller's own rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The step that failed, for the writer's own message; errno holds the reason.
enum ReplaceStep { kReplaceCreate, kReplaceWrite, kReplaceMode, kReplaceFlush, kReplaceRename };

struct SafeReplace {
  std::string target;  // empty for a file kept under its temporary name
  // A pattern beside the target ending in "XXXXXX", which the begin turns
  // into the name made; its length never changes, so a replace made ready
  // once can be begun again and again without allocating.
  std::string temporary;
  std::string folder;  // the target's, flushed after the rename
  // A file the user is not meant to see before its rename (on Windows made
  // with the hidden attribute, which the rename keeps).
  bool hidden = false;
  int fd = -1;
  // From OpenReplaceStream, for a writer that writes through stdio.
  std::FILE* stream = nullptr;
  ReplaceStep failedStep = kReplaceCreate;
};

// Fills in the target, the pattern and the folder (FolderOfPath).
void PrepareReplace(SafeReplace& replace, const std::string& target, const std::string& pattern);
// Creates the temporary file (read and write, binary, not inherited).
bool BeginReplace(SafeReplace& replace);
// A stdio stream over it ("wb"); a failure counts as the write's.
bool OpenReplaceStream(SafeReplace& replace);
bool WriteReplace(SafeReplace& replace, const void* bytes, size_t size);
// The temporary file complete (stdio flushed), with the permission bits
// mode, on disk, and closed.
bool FinishReplace(SafeReplace& replace, unsigned mode);
// FinishReplace (unless done already), then the rename over the target and
// the folder flush. A target that is neither a regular file nor absent is
// refused: EISDIR for a folder, EINVAL for a FIFO, a device or a socket.
bool CommitReplace(SafeReplace& replace, unsigned mode);
// After FinishReplace: gives the temporary file the name without ever
// replacing a file there (RenameWithoutReplacing: EEXIST when taken,
// ENOTSUP where the file system can't); the folder is flushed after.
bool CommitWithoutReplacing(SafeReplace& replace, const std::string& name);
// Closes and removes the temporary file; the target is left as it was. Keeps
// errno.
void AbandonReplace(SafeReplace& replace);

// The same for a crash handler, async-signal-safe: fixed buffers, no
// allocation, only system calls. path ends in random letters; a name taken
// already makes the last one change and the next be tried.
struct HandlerFile {
  intptr_t handle = -1;
};
// hidden: on Windows made with the hidden attribute.
bool BeginFileInHandler(char* path, size_t length, unsigned mode, bool hidden, HandlerFile& file);
bool WriteFileInHandler(HandlerFile& file, const void* bytes, size_t size);
// Flushed to disk and closed; on failure the file at path is removed.
bool FinishFileInHandler(HandlerFile& file, const char* path);
// Closes and removes the file at path, after a write that failed.
void AbandonFileInHandler(HandlerFile& file, const char* path);
// Renames the finished temporary over target and flushes folder (which
// may be empty: not flushed); on failure the temporary is removed.
bool CommitFileInHandler(const char* temporary, const char* target, const char* folder);

// For the system's own halves of the above: how many names are tried, and
// the next one after a name that is taken (its last letter changes).
constexpr int kHandlerFileTries = 62;
void NextHandlerFileName(char* path, size_t length);
