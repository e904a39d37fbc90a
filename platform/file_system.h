// The file calls: every call of the kit that takes or gives a file's or a
// folder's name is here (with the temporary files, flushing to disk,
// replacing a file, the temporary folders, the console streams, and the
// folders a run holds open, below, through which the editor reaches every
// file beside its level). Names are UTF-8 on Windows, where each call is
// made with the system's wide (UTF-16) form of the name, and bytes on POSIX
// systems (platform/system_text.h). Streams once open are plain C stdio.
// Failures leave the reason in errno.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Flags that open() needs so that a file's bytes come through unchanged and
// the descriptor is not handed to child processes.
extern const int kOpenBinaryPrivate;

// The mode bits for a new file: 0666 less the umask; on Windows, where only
// read-only exists, the same bits mean "writable".
unsigned DefaultFileMode();

// Gives the open file the permission bits of mode. Windows has no such bits
// beyond read-only, which a file written here never has, so it does nothing.
bool SetFileMode(int fd, unsigned mode);

// Makes the file's bytes durable: fsync, or _commit (FlushFileBuffers).
bool FlushFileToDisk(int fd);

// Makes a rename in the folder durable. Windows has no way to flush a folder;
// the write-through replace below stands in for it there.
void FlushFolder(const std::string& folder);

// True with the link's target in target when path is a symbolic link (on
// Windows also a folder junction); false with errno 0 when it is not, false
// with errno set when the link can't be read.
bool ReadSymbolicLink(const std::string& path, std::string& target);

// Whether path names a place from the root (on Windows also "C:\x" and
// "\\server\x"), not from the current folder.
bool IsAbsolutePath(const std::string& path);

// The existing folder or file path with every link, "." and ".." resolved,
// from the root (realpath; on Windows the final path of an open handle).
// Empty with errno set when that fails.
std::string ResolvedPath(const std::string& path);

// Whether two resolved paths name the same place; Windows names differ
// only in case.
bool SamePath(const std::string& a, const std::string& b);

// What tells one file from another and one version of it from the next:
// device and inode (on Windows the volume serial and file index), size and
// modification time.
struct FileIdentity {
  unsigned long long device = 0, index = 0;
  long long size = 0, modified = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file fd; false with errno set on failure.
bool ReadFileIdentity(int fd, FileIdentity& identity);
// The time now, as FileIdentity::modified counts it and as coarsely as the
// system stamps a file written now: a file written after this moment is
// never stamped before it.
long long FileClockNow();

// Whether the file at path (a regular file) is marked as not to be written:
// by its mode bits, as they apply to this user (the owner's bit for root,
// so it holds when run as root); on Windows its read-only attribute.
bool IsWriteProtected(const char* path);

// Gives from the name to without ever replacing a file there: false with
// errno EEXIST when to is taken, ENOTSUP when the file system offers no
// such rename (neither renameat2's RENAME_NOREPLACE nor a hard link), or
// the failure.
bool RenameWithoutReplacing(const char* from, const char* to);

// Where rescue files go: $TMPDIR or /tmp; on Windows %TEMP%, %TMP% or the
// system's temporary folder.
std::string TemporaryFolder();

// The temporary folders a rescue file tries, in order: $TMPDIR, then /tmp
// (a TMPDIR that names a missing folder must not lose the level); on Windows
// the one TemporaryFolder gives.
std::vector<std::string> TemporaryFolders();

// folder and name with the system's own separator between them.
std::string JoinPath(const std::string& folder, const char* name);

// Reads up to count bytes at offset without moving the file position (pread);
// returns the count read, or -1.
long ReadAt(int fd, void* buffer, size_t count, long long offset);
// Reads up to count bytes from the file position on (read); returns the
// count read, 0 at the end, or -1.
long ReadFromFile(int fd, void* buffer, size_t count);
// Closes the descriptor; false with errno when that lost something.
bool CloseFile(int fd);
// A stdio stream over the open descriptor (fdopen), which then closes it.
std::FILE* OpenStreamOnFile(int fd, const char* mode);
// The descriptor of standard error on every system, for a line written
// where stdio can't be used (a crash handler, the very end of a run).
constexpr int kStandardErrorFile = 2;

// Whether there is an entry named path; a link counts even if it leads
// nowhere. On failure errno says why (ENOENT: the name is free).
bool PathEntryExists(const char* path);

// Opens name for reading (binary, not inherited) without waiting: a pipe with
// no writer can't hang the open; the reads afterwards may wait as usual.
int OpenWithoutWaiting(const char* name);

// Whether the open file fd may be read as an input: a regular file, or a
// folder (whose reads fail with their own reason). Otherwise false with
// problem saying what it is ("is a FIFO, not a file"), or with problem empty
// and errno set when fstat fails.
bool IsInputFile(int fd, std::string& problem);

// Whether what name leads to, if anything, may be opened as an input: a
// regular file or a folder. Otherwise false with problem saying what it is
// ("is a FIFO, not a file"). Asked before opening, since opening a device
// node can act on the device (a tape rewinds, a watchdog starts).
bool MayOpenAsInput(const char* name, std::string& problem);

// Opens name for reading without waiting (a FIFO with no writer can't
// hang the start) and makes sure it is a regular file or a folder (whose
// reads fail with their own reason), asking first (MayOpenAsInput).
// Returns the descriptor; or -1 with errno set and problem empty when it
// can't be opened; or -1 with problem saying what it is ("is a FIFO, not a
// file").
int OpenInputFile(const char* name, std::string& problem);
// The same as a binary stream; null when fd would be -1.
std::FILE* OpenInputStream(const char* name, std::string& problem);

// A stream that reads the size bytes at bytes (fmemopen); on Windows a
// temporary file that goes away when closed. Null on failure.
std::FILE* OpenBytesAsFile(const unsigned char* bytes, size_t size);

// Opens (making it if need be) a lock file: read-only is enough, so a lock
// file someone else made still works; a link put in its place is not
// followed, and a FIFO there is opened without waiting (the caller checks
// what it got). On Windows a new one is made hidden. Returns the
// descriptor, or -1.
int OpenLockFile(const char* name);

// Takes an exclusive lock on the whole file without waiting: flock, or
// LockFileEx on Windows. The system drops it when the process ends, however
// it ends. Returns 0, EWOULDBLOCK when another process holds it, or errno.
int LockExclusively(int fd);

// Whether path names a folder. Windows refuses to open one as a file with
// "Permission denied"; asking first keeps the reason "Is a directory".
bool NamesAFolder(const char* path);

// What is at path, as DescribeFileKind says, when it is neither a regular
// file, a folder nor a symbolic link (not followed): a FIFO, a device or a
// socket (on Windows a pipe is "a FIFO"). Such a thing is never replaced or
// written into, and opening it to write may wait for good. Null for those
// and for nothing at all.
const char* SpecialFileKind(const char* path);

// Whether files are named by Windows' rules here (devices such as "CON",
// no final dot or blank, characters kept for patterns).
extern const bool kWindowsFileNames;

// Whether c separates folders in a path: '/', and on Windows also '\'.
bool IsPathSeparator(char c);
// The folder part of path: "." when it has none.
std::string FolderOfPath(const std::string& path);

// Writes all size bytes to fd, again after an interruption; async-signal-safe
// on POSIX systems.
bool WriteAll(int fd, const void* bytes, size_t size);

// The folder the running program's file is in, so that its data is found
// wherever the kit was installed or unpacked; empty when the system can't
// say.
std::string ProgramFolder();

// The name a program was started under, from argv[0]: its last part,
// without ".exe" on Windows. Help texts show it, as the installed names
// differ from the built ones.
std::string ProgramName(const char* argv0, const char* fallback);

// A help text written for the built name, with each builtName in it
// replaced by the name in argv0.
std::string HelpUnderName(const char* help, const char* builtName, const char* argv0);

// Standard input, output and error pass bytes unchanged: on Windows the C
// runtime would otherwise turn every "\n" into "\r\n".
void UseBinaryStandardStreams();

// What the level's rules need to know of a directory entry, without
// following a link.
struct EntryInfo {
  bool regular = false;
  bool folder = false;
  bool link = false;  // a symbolic link (on Windows also a folder junction)
  // DescribeFileKind's words for a FIFO, a device or a socket; else null.
  const char* special = nullptr;
  // Its owner may not write it (IsWriteProtected's rule).
  bool writeProtected = false;
  unsigned mode = 0;  // the permission bits (on Windows 0444 or 0666)
  long long size = 0;
  // Tells this file from another put in its place: device and inode, on
  // Windows the volume serial and file index.
  uint64_t identity[2] = {};
};

// Reads the entry at path; false when there is none (errno says why).
bool ReadEntry(const char* path, EntryInfo& entry);
// The same of the open file fd (never a link); false with errno on failure.
bool ReadOpenEntry(int fd, EntryInfo& entry);

// ---- Folders held for a run ----
//
// A folder opened once and held until it is released, so that every file
// made, read, renamed or removed in it is reached through it, never by its
// path again: a folder on the way replaced by a link, or the folder itself
// renamed or moved, can't redirect a write. A moved folder is still the
// held one; only a deleted one can no longer be written.
// On POSIX systems the folder is a descriptor (O_DIRECTORY) and the calls
// below are openat, renameat, unlinkat and fstatat with O_NOFOLLOW /
// AT_SYMLINK_NOFOLLOW, so no link is ever followed inside it. On Windows the
// folder and each folder above it are held open without delete sharing:
// Windows then refuses to rename, move or delete any of them while the run
// holds them, and the calls use the folder's path, which can't change.
// Names given to the calls are one part, no separator. A held folder is
// passed by reference, never copied.
struct HeldFolder {
  intptr_t handle = -1;
  std::vector<intptr_t> above;  // Windows: the folders above it, held too
  std::string path;             // where it was when held, from the root
};

// Holds the folder at path (from the current folder, or from the root), its
// links followed as the system follows them. False with errno on failure.
bool HoldFolder(const std::string& path, HeldFolder& folder);
// The same for a path from the held folder from.
bool HoldFolderIn(const HeldFolder& from, const std::string& path, HeldFolder& folder);
// Lets the folder go; releasing one not held does nothing.
void ReleaseFolder(HeldFolder& folder);
bool IsFolderHeld(const HeldFolder& folder);
// Whether two held folders are the same folder.
bool IsSameFolder(const HeldFolder& a, const HeldFolder& b);
// Whether folder is outer or lies below it now, found from the folders
// themselves (on POSIX by their parents, on Windows by their paths, which
// can't change while held).
bool IsFolderWithin(const HeldFolder& folder, const HeldFolder& outer);
// Where the folder is now, from the root: its path when held unless it was
// moved since. Empty with errno ENOENT once it was deleted.
std::string FolderPathNow(const HeldFolder& folder);

// Reads the entry name in folder, not following a link; false when there is
// none (errno says why).
bool ReadEntryIn(const HeldFolder& folder, const char* name, EntryInfo& entry);
// OpenInputFile in folder: a link there is not followed (ELOOP), a FIFO, a
// device or a socket is refused unopened (problem says what it is).
int OpenInputFileIn(const HeldFolder& folder, const char* name, std::string& problem);
// OpenLockFile in folder.
int OpenLockFileIn(const HeldFolder& folder, const char* name);
// Creates and opens (read and write, binary, not inherited) a new file in
// folder from name, whose last six characters are "XXXXXX" and become the
// name made; hidden (a recovery copy before its rename) made with
// FILE_ATTRIBUTE_HIDDEN on Windows, which the rename keeps, while elsewhere
// the dot at the start of its name hides it. The file is
// locked (LockExclusively) for as long as it is open, so that
// RemoveUnheldFile passes it by; allocates nothing. Returns the descriptor,
// or -1.
int CreateTemporaryFileIn(const HeldFolder& folder, std::string& name, bool hidden);
// Creates name in folder for writing, never over an entry there (EEXIST).
int CreateNewFileIn(const HeldFolder& folder, const char* name, unsigned mode);
// Puts the file from in the place of to, atomically (a reader sees the old
// file or the new one, never neither), in folder: a folder at to is refused
// with EISDIR, and a link at to is replaced, never followed. EBUSY: another
// program holds the file (Windows' sharing violation), which may pass.
bool RenameIn(const HeldFolder& folder, const char* from, const char* to);
// RenameWithoutReplacing in folder.
bool RenameWithoutReplacingIn(const HeldFolder& folder, const char* from, const char* to);
// Removes the file (not a folder) name in folder.
bool RemoveIn(const HeldFolder& folder, const char* name);
// Removes the regular file name in folder unless a running program holds it
// (a lock on it, as CreateTemporaryFileIn's); true when it was removed.
bool RemoveUnheldFile(const HeldFolder& folder, const char* name);
// Makes the renames in folder durable (FlushFolder).
void FlushHeldFolder(const HeldFolder& folder);
// ReadSymbolicLink of the entry name in folder.
bool ReadSymbolicLinkIn(const HeldFolder& folder, const char* name, std::string& target);
// The names in folder, "." and ".." left out; false with errno on failure.
bool ListFolder(const HeldFolder& folder, std::vector<std::string>& names);
// What a crash handler passes for the folder of a file (platform's own form:
// the descriptor on POSIX systems, nothing on Windows, where it passes the
// whole path), or kNoHeldFolder for a path from the current folder.
constexpr intptr_t kNoHeldFolder = -1;
intptr_t HandlerFolderOf(const HeldFolder& folder);

// The user's own folder for the kit's state, made when asked for:
// $XDG_STATE_HOME/quillmoor, else ~/.local/state/quillmoor; on Windows
// %LOCALAPPDATA%\Quillmoor (else the system's local application data
// folder), whatever letters the user's name has. Empty when the system
// names none.
std::string UserStateFolder();
// Makes the folder at path and the missing folders above it, the user's
// own (0700 on POSIX systems); false with errno when it is not there
// afterwards.
bool MakeFolders(const std::string& path);
// The same with a new folder's usual permissions (0777 less the umask), for
// a folder the user asked for; made gets the folders that were made, the
// outermost first, so that a failure afterwards can take them back.
bool MakeFoldersAsAsked(const std::string& path, std::vector<std::string>& made);

// ---- Plain calls on names ----
// The C library's calls on names, which on Windows would take the ANSI code
// page's letters only.

// fopen.
std::FILE* OpenFileStream(const char* name, const char* mode);
// ReadEntry of what path leads to, links followed (stat).
bool ReadEntryFollowed(const char* path, EntryInfo& entry);
// The names in the folder at path ("" is the current one), "." and ".."
// left out; false with errno on failure.
bool ListFolderAt(const std::string& path, std::vector<std::string>& names);
// The current folder, from the root; empty with errno on failure.
std::string CurrentFolder();
bool ChangeFolder(const std::string& path);
// Removes the file (not a folder) name.
bool RemoveFile(const char* name);
// Removes the folder at path if it is empty.
bool RemoveEmptyFolder(const std::string& path);
// Creates name for writing (binary, not inherited), never over an entry
// there (EEXIST); the descriptor, or -1.
int CreateNewFile(const char* name, unsigned mode);
// Opens the existing file name for writing, and reading when alsoRead is
// set (binary, not inherited); the descriptor, or -1.
int OpenFileForWriting(const char* name, bool alsoRead);
