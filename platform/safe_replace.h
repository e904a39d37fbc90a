// Replacing a file so that a reader, a crash or a full disk never finds half
// of it: the new bytes go to a temporary file beside the target, which is
// flushed to disk and then renamed over the target, and the folder is
// flushed; on any failure the temporary file is removed and the target is as
// it was. Every writer of the kit goes through here. Which path is the
// target (links followed or not, kept inside a folder or not) is each
// caller's own rule.
//
// The folder is held (platform/file_system.h) from the first begin to the
// end, and every step is made through it, so no change to its path can
// redirect the write. The temporary file is locked while it is open, from
// its making to the rename or the removal, so that a stale one (left by a
// killed run) can be told from one a running program is writing:
// RemoveStaleTemporaries removes only the former.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_system.h"

// The step that failed; errno holds the reason, and so does the record.
enum ReplaceStep {
  kReplaceCreate,  // the temporary file
  kReplaceWrite,
  kReplaceMode,  // its permission bits
  kReplaceFlush,
  kReplaceRename,  // over the target
  kReplaceName,    // the name it is given without replacing anything
};

// The permission bits of a file whose writer sets none: those of the regular
// file it replaces (at the end of the target's links, for a replace prepared
// from a path), else a new file's (DefaultFileMode).
constexpr unsigned kModeOfTarget = ~0u;

struct SafeReplace {
  // The folder of the target and the temporary file: one the caller holds
  // (PrepareReplaceIn), or ownFolder, held from folderPath by the first
  // begin (PrepareReplace).
  const HeldFolder* folder = nullptr;
  HeldFolder ownFolder;
  std::string folderPath;
  std::string target;  // its name in the folder; empty for a file kept under its temporary name
  // The temporary file's name, ending in "XXXXXX", which the begin turns
  // into the name made; its length never changes, so a replace made ready
  // once can be begun again and again without allocating.
  std::string temporary;
  // How the notice of a target another program holds names it (on
  // Windows, where such a file can't be replaced for a while); the target
  // when empty.
  std::string shownName;
  // A file the user is not meant to see before its rename (on Windows made
  // with the hidden attribute, which the rename keeps).
  bool hidden = false;
  // The permission bits the file gets (a backup and the recovery copy take
  // the level file's); kModeOfTarget unless the writer sets them.
  unsigned mode = kModeOfTarget;
  int fd = -1;
  // From OpenReplaceStream, for a writer that writes through stdio.
  std::FILE* stream = nullptr;
  bool finished = false;  // FinishReplace succeeded
  ReplaceStep failedStep = kReplaceCreate;
  int error = 0;  // errno of the failed step

  SafeReplace() = default;
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;
  // A replace not committed is abandoned: its temporary file is removed.
  // The folder of its own is let go.
  ~SafeReplace();
};

// Every step below that fails abandons the replace (its temporary file is
// removed, the target is as it was) and leaves the step and the reason in
// failedStep and errno; only CommitWithoutReplacing keeps the temporary file
// when the name is taken, for the next name the writer tries.

// The target and the pattern as paths; both must lie in one folder
// (FolderOfPath), which is held at the first begin.
void PrepareReplace(SafeReplace& replace, const std::string& target, const std::string& pattern);
// The same for names in a folder the caller holds for longer.
void PrepareReplaceIn(SafeReplace& replace, const HeldFolder& folder, const std::string& target,
                      const std::string& pattern);
// Where a name of the replace's folder is, for messages: "DIR/NAME", or NAME
// in the current folder.
std::string ReplacePathOf(const SafeReplace& replace, const std::string& name);
// Creates the temporary file (read and write, binary, not inherited, locked).
bool BeginReplace(SafeReplace& replace);
// A stdio stream over it ("wb"); a failure counts as the write's.
bool OpenReplaceStream(SafeReplace& replace);
bool WriteReplace(SafeReplace& replace, const void* bytes, size_t size);
// The temporary file complete (stdio flushed), with its permission bits
// (replace.mode), and on disk; it stays open, and locked, until the commit.
bool FinishReplace(SafeReplace& replace);
// FinishReplace (unless done already), then the rename over the target and
// the folder flush. A target that is neither a regular file nor absent is
// refused: EISDIR for a folder, EINVAL for a FIFO, a device or a socket. A
// target another program holds (Windows' sharing violation) is tried again
// for up to kHeldFileRetryMilliseconds (QUILLMOOR_HELD_FILE_RETRY_MS sets
// it for a run), with a notice on standard error at the first failure:
// "NAME" is held by another program; trying again.
bool CommitReplace(SafeReplace& replace);
// FinishReplace (unless done already), then gives the temporary file the
// name without ever replacing a file there (RenameWithoutReplacingIn); the
// folder is flushed after. Where the file system has no such rename, the
// name is created exclusively instead and the bytes are written into it in
// place, flushed to disk. A name that is taken (EEXIST) keeps the temporary
// file for another name.
bool CommitWithoutReplacing(SafeReplace& replace, const std::string& name);
// Closes and removes the temporary file; the target is left as it was. Keeps
// errno.
void AbandonReplace(SafeReplace& replace);
// What failed, in the one wording every writer gives: "cannot create a
// temporary file (REASON)", "cannot write the temporary file (REASON)",
// "cannot replace TARGET (REASON)"... with target "the file" unless the
// writer names it ("the level file"); the writer names the file before it.
std::string DescribeReplaceFailure(const SafeReplace& replace, const char* target = "the file");

constexpr int kHeldFileRetryMilliseconds = 5000;

// Removes from the folder the temporary files of pattern's name (its start,
// then six letters or digits) that no running program holds, as a killed
// run leaves them; never another program's or another pattern's. Each
// program calls it for its own patterns in the folder it writes, before it
// writes there.
void RemoveStaleTemporaries(const HeldFolder& folder, const std::string& pattern);
// The same for the replace's folder and pattern.
void RemoveStaleTemporaries(SafeReplace& replace);

// The same for a crash handler, async-signal-safe: fixed buffers, no
// allocation, only system calls. The file is made in folder (HandlerFolderOf
// a held folder, or kNoHeldFolder for a path from the current folder or the
// root); path has random letters ending at length, and a name taken
// already makes the last one change and the next be tried (with length 0,
// a name taken is a failure). It is locked while open,
// as CreateTemporaryFileIn's are.
struct HandlerFile {
  intptr_t handle = -1;
  intptr_t folder = -1;
};
// hidden: on Windows made with the hidden attribute.
bool BeginFileInHandler(intptr_t folder, char* path, size_t length, unsigned mode, bool hidden, HandlerFile& file);
bool WriteFileInHandler(HandlerFile& file, const void* bytes, size_t size);
// Flushed to disk; it stays open (and locked) until it is closed, committed
// or abandoned. On failure it is closed and removed.
bool FinishFileInHandler(HandlerFile& file, const char* path);
// Closes a finished file that keeps its name.
void CloseFileInHandler(HandlerFile& file);
// Closes and removes the file at path, after a write that failed.
void AbandonFileInHandler(HandlerFile& file, const char* path);
// Renames the finished file temporary over target in its folder, flushes
// the folder and closes it; on failure it is removed.
bool CommitFileInHandler(HandlerFile& file, const char* temporary, const char* target);
// Makes the folder path (its parent must exist); true when it is there.
bool MakeFolderInHandler(const char* path);

// For the system's own halves of the above: how many names are tried, and
// the next one after a name that is taken (its last letter changes).
constexpr int kHandlerFileTries = 62;
void NextHandlerFileName(char* path, size_t length);
