// The file calls in their POSIX form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/file_system.h"

// Puts file and folder work on POSIX calls, reporting failure by false, -1, null or an empty
// string, mostly with errno telling why. One group takes plain paths; the other works through a
// HeldFolder, an open folder descriptor, so its names still lead to the same folder after that
// folder is moved or renamed. HoldFolder or HoldFolderIn must come before that second group and
// ReleaseFolder after it. Temporary files join three steps: CreateTemporaryFileIn makes and locks
// a file, a rename gives it its final name, and RemoveUnheldFile clears away only files whose lock
// it can take.
const int kOpenBinaryPrivate = O_CLOEXEC;

namespace {

// What a file of this mode is, for messages.
const char* DescribeFileKind(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

unsigned DefaultFileMode() {
  // The mask can only be read by setting another, so the second call puts the old one back. A mask
  // of 022 gives 0666 & ~022 = 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Unlike the mode given to open, this one is not cut by the umask.
bool SetFileMode(int fd, unsigned mode) { return fchmod(fd, static_cast<mode_t>(mode)) == 0; }

// Leaves the descriptor's own read position where it was. Fewer bytes than asked for may come
// back, 0 at the end of the file and -1 on failure.
long ReadAt(int fd, void* buffer, size_t count, long long offset) {
  return static_cast<long>(pread(fd, buffer, count, static_cast<off_t>(offset)));
}

long ReadFromFile(int fd, void* buffer, size_t count) { return static_cast<long>(read(fd, buffer, count)); }

bool CloseFile(int fd) { return close(fd) == 0; }

// On success the stream owns fd and fclose closes it; on a null result fd still belongs to the
// caller.
std::FILE* OpenStreamOnFile(int fd, const char* mode) { return fdopen(fd, mode); }

bool PathEntryExists(const char* path) {
  struct stat info;
  // lstat looks at the name itself, so a link that leads nowhere still counts as an entry.
  return lstat(path, &info) == 0;
}

// A FIFO under the name must not hang the start.
int OpenLockFile(const char* name) {
  // flock needs no write access, so read-only is enough even for a file made here. A symbolic link
  // under the name makes the open fail.
  return open(name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
}

// Returns 0 or the errno value, not a bool: EWOULDBLOCK means another open of the file holds the
// lock. It never waits for that holder; only a call broken off by a signal is tried again.
int LockExclusively(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int OpenWithoutWaiting(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // O_NONBLOCK was there only to keep the open from waiting, as it would on a FIFO without a
  // writer. Later reads should wait as usual, so it is taken off again.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::FILE* OpenBytesAsFile(const unsigned char* bytes, size_t size) {
  // The stream reads from the caller's bytes without copying them, so they must outlive it. The
  // cast only satisfies the signature: mode "rb" never writes.
  return fmemopen(const_cast<unsigned char*>(bytes), size, "rb");
}

bool FlushFileToDisk(int fd) { return fsync(fd) == 0; }

// Syncing a file does not by itself make its name durable; a new or renamed entry needs its folder
// synced too. Failure is not reported.
void FlushFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool NamesAFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string ResolvedPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free. Each part of
  // the path must exist, or the result is empty.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// Compares bytes only: "/a/b" and "/a//b" differ here, though ResolvedPath gives both the same
// form.
bool SamePath(const std::string& a, const std::string& b) { return a == b; }

bool ReadFileIdentity(int fd, FileIdentity& identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  identity.device = static_cast<unsigned long long>(info.st_dev);
  identity.index = static_cast<unsigned long long>(info.st_ino);
  identity.size = static_cast<long long>(info.st_size);
  // Whole nanoseconds, the unit FileClockNow uses, so the two can be compared: 2 s and 5 ns give
  // 2000000005.
  identity.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

long long FileClockNow() {
  timespec now{};
#ifdef CLOCK_REALTIME_COARSE
  // Linux stamps files from the coarse clock, up to a tick behind the fine one.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  clock_gettime(CLOCK_REALTIME, &now);
#endif
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Looks at the owner's write bit of the file a link leads to, not at whether this user may write:
// 0444 is protected, 0644 is not. A path that can't be looked at counts as unprotected.
bool IsWriteProtected(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

bool RenameWithoutReplacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // These three errors say that the kernel or file system lacks the no-replace rename, so the link
  // way is tried. Another error, such as EEXIST for a taken name, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A hard link is made only where the name is free; then the temporary
  // name goes.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  // Errors that mean hard links can't be used here become the single ENOTSUP, so a caller can tell
  // "not possible here" from "name taken".
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == EMLINK) errno = ENOTSUP;
  return false;
}

bool ReadSymbolicLink(const std::string& path, std::string& target) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    // False with errno 0 means there was no link to read; false with another errno means that
    // reading a link failed.
    errno = 0;
    return false;
  }
  // Some links, such as those in /proc, report size 0, so 4096 is used then. A size of 11 gives a
  // 12-byte buffer, and the resize below cuts it to the length read, since readlink adds no ending
  // zero.
  target.assign(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) return false;
  target.resize(static_cast<size_t>(length));
  return true;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return folder != nullptr && folder[0] != 0 ? folder : "/tmp";
}

// In order of preference, without listing /tmp twice: TMPDIR=/var/tmp gives /var/tmp then /tmp,
// and an unset TMPDIR gives /tmp alone.
std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> folders = {TemporaryFolder()};
  if (folders[0] != "/tmp") folders.push_back("/tmp");
  return folders;
}

// Null covers regular files, folders, links and names that can't be looked at, so null does not
// prove that the entry exists.
const char* SpecialFileKind(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    return nullptr;
  }
  return DescribeFileKind(info.st_mode);
}

const bool kWindowsFileNames = false;

bool IsPathSeparator(char c) { return c == '/'; }

std::string ProgramFolder() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long target without an error, so a result that fills the buffer may be
  // incomplete and is refused.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

// A write may take only part of the bytes: if 4 of 10 go, the next round starts at byte 4 with 6
// left. A result of 0 counts as failure, so the loop can't spin. The crash handler's file code
// calls this too, so it must stay free of allocation, locks and stdio.
bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::string JoinPath(const std::string& folder, const char* name) { return folder + "/" + name; }

// POSIX streams don't translate line ends, so there is nothing to switch.
void UseBinaryStandardStreams() {}

namespace {

void FillEntry(const struct stat& info, EntryInfo& entry) {
  // Clears what an earlier call left, special above all, which is set only for some kinds.
  entry = EntryInfo{};
  entry.regular = S_ISREG(info.st_mode);
  entry.folder = S_ISDIR(info.st_mode);
  entry.link = S_ISLNK(info.st_mode);
  if (!entry.regular && !entry.folder && !entry.link) entry.special = DescribeFileKind(info.st_mode);
  entry.writeProtected = entry.regular && (info.st_mode & S_IWUSR) == 0;
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
  // becomes 0644.
  entry.mode = info.st_mode & 07777;
  entry.size = static_cast<long long>(info.st_size);
  entry.identity[0] = static_cast<uint64_t>(info.st_dev);
  entry.identity[1] = static_cast<uint64_t>(info.st_ino);
}

int FolderFd(const HeldFolder& folder) { return static_cast<int>(folder.handle); }

// Device and inode together name one file; an inode number alone may occur again on another
// device.
bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where the open folder fd is now, as the kernel tells it; empty when it
// can't say.
std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(4096, '\0');
  ssize_t length = readlink(link, path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path;
}

// The letters a temporary file's name is made of, from a generator of the
// process's own: no allocation, no lock, fine in a helper thread.
void FillNameLetters(char* at) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> state{0};
  // Load and store are separate steps, so two threads may draw the same letters.
  // CreateTemporaryFileIn bears that: its O_EXCL open fails with EEXIST and it draws again.
  uint64_t x = state.load();
  if (x == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    x = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
        (static_cast<uint64_t>(getpid()) << 40) ^ 0x9E3779B97F4A7C15u;
  }
  // Each of the three steps can be undone, so a nonzero x never becomes 0, the value that means
  // "not seeded yet".
  for (int i = 0; i < 6; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The size counts the ending zero, so the remainder runs from 0 to 61: 0 gives 'a', 26 gives
    // 'A', 52 gives '0'.
    at[i] = kLetters[x % (sizeof kLetters - 1)];
  }
  state.store(x);
}

}  // namespace

bool ReadEntry(const char* path, EntryInfo& entry) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  FillEntry(info, entry);
  return true;
}

bool ReadOpenEntry(int fd, EntryInfo& entry) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  FillEntry(info, entry);
  return true;
}

bool HoldFolder(const std::string& path, HeldFolder& folder) {
  HeldFolder current;
  // AT_FDCWD makes the relative open start at the current folder. It is negative, so ReleaseFolder
  // would not close it.
  current.handle = AT_FDCWD;
  return HoldFolderIn(current, path, folder);
}

bool HoldFolderIn(const HeldFolder& from, const std::string& path, HeldFolder& folder) {
  // Releases first, so after a failure folder holds nothing. For the same reason neither from nor
  // path may be part of folder: both are used after this.
  ReleaseFolder(folder);
  const char* name = path.empty() ? "." : path.c_str();
  int fd = openat(FolderFd(from), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  // A folder that may be passed through but not listed is held as a path:
  // its files are still reached through it, only its flush and its listing
  // fail.
  if (fd < 0 && errno == EACCES) fd = openat(FolderFd(from), name, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (fd < 0) return false;
  folder.handle = fd;
  folder.path = PathOfFd(fd);
  // Without /proc, the path is for messages only.
  if (folder.path.empty()) {
    // An absolute path ignores from, and a path from the current folder resolves by itself;
    // otherwise from.path goes in front, so "b" under "/a" is resolved as "/a/b".
    folder.path =
        ResolvedPath(from.handle == AT_FDCWD || IsAbsolutePath(path) ? path : JoinPath(from.path, path.c_str()));
  }
  return true;
}

// May be called again on a folder already released, since the handle is -1 by then.
void ReleaseFolder(HeldFolder& folder) {
  if (folder.handle >= 0) close(FolderFd(folder));
  folder.handle = -1;
  folder.path.clear();
}

bool IsFolderHeld(const HeldFolder& folder) { return folder.handle >= 0; }

bool IsSameFolder(const HeldFolder& a, const HeldFolder& b) {
  struct stat x, y;
  // Compares the folders themselves, so two different paths to one folder match. If either can't
  // be looked at, the answer is false.
  return fstat(FolderFd(a), &x) == 0 && fstat(FolderFd(b), &y) == 0 && SameIdentity(x, y);
}

// Parents are only looked at, never listed: a folder above that can't be
// read is still passed through.
#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A folder counts as within itself, because each folder is compared before the step up. From
// /a/b/c with outer /a, the walk compares c, b, then a and stops with true. An error on the way
// gives false.
bool IsFolderWithin(const HeldFolder& folder, const HeldFolder& outer) {
  struct stat target;
  if (fstat(FolderFd(outer), &target) != 0) return false;
  // The walk closes each descriptor as it climbs, so it starts from a copy and the caller's handle
  // stays open.
  int fd = fcntl(FolderFd(folder), F_DUPFD_CLOEXEC, 0);
  bool within = false;
  // Up parent by parent to the root, whose parent is itself.
  for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
    struct stat here, up;
    if (fstat(fd, &here) != 0) break;
    if (SameIdentity(here, target)) {
      within = true;
      break;
    }
    int parent = openat(fd, "..", kWalkFlags);
    close(fd);
    fd = parent;
    if (fd < 0 || fstat(fd, &up) != 0 || SameIdentity(up, here)) break;
  }
  if (fd >= 0) close(fd);
  return within;
}

// Asks the kernel again, since the folder may have been moved after it was held; the path stored
// then is only the fallback.
std::string FolderPathNow(const HeldFolder& folder) {
  struct stat info;
  // A deleted folder has no links left.
  if (fstat(FolderFd(folder), &info) != 0 || info.st_nlink == 0) {
    errno = ENOENT;
    return "";
  }
  std::string now = PathOfFd(FolderFd(folder));
  return now.empty() ? folder.path : now;
}

bool ReadEntryIn(const HeldFolder& folder, const char* name, EntryInfo& entry) {
  struct stat info;
  if (fstatat(FolderFd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  FillEntry(info, entry);
  return true;
}

// An empty problem with -1 means that a system call failed and errno tells why; otherwise problem
// holds the words for the message, such as "is a FIFO, not a file".
int OpenInputFileIn(const HeldFolder& folder, const char* name, std::string& problem) {
  problem.clear();
  struct stat info;
  // Checked before the open because opening a device can already set it going. Folders and links
  // pass here and are left to the steps below, where O_NOFOLLOW refuses a link.
  if (fstatat(FolderFd(folder), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
    problem = std::string("is ") + DescribeFileKind(info.st_mode) + ", not a file";
    return -1;
  }
  int fd = openat(FolderFd(folder), name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (IsInputFile(fd, problem)) return fd;
  // close may change errno, so the value from the check is kept across it.
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

int OpenLockFileIn(const HeldFolder& folder, const char* name) {
  return openat(FolderFd(folder), name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
}

// The last six characters of name are overwritten, and on success name holds the name used:
// "map.XXXXXX" may become "map.k3ZpQ0". The file starts with mode 0600, and a lock obtained lasts
// until the descriptor is closed. After 100 tries it gives up with EEXIST.
int CreateTemporaryFileIn(const HeldFolder& folder, std::string& name, bool) {
  if (name.size() < 6) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    FillNameLetters(&name[name.size() - 6]);
    int fd = openat(FolderFd(folder), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // A cleaner may have taken the name between the making and the lock:
    // the file is then gone or going, and another name is made. Where the
    // file system has no locks (ENOLCK, ENOTSUP), no cleaner can lock the
    // file either, and it is used unlocked.
    struct stat made, named;
    if (LockExclusively(fd) != EWOULDBLOCK && fstat(fd, &made) == 0 &&
        fstatat(FolderFd(folder), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameIdentity(made, named)) {
      return fd;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

int CreateNewFileIn(const HeldFolder& folder, const char* name, unsigned mode) {
  return openat(FolderFd(folder), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
}

bool RenameIn(const HeldFolder& folder, const char* from, const char* to) {
  struct stat info;
  // renameat would let a folder take the place of an empty folder, so a folder under the target
  // name is refused beforehand.
  if (fstatat(FolderFd(folder), to, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return renameat(FolderFd(folder), from, FolderFd(folder), to) == 0;
}

bool RenameWithoutReplacingIn(const HeldFolder& folder, const char* from, const char* to) {
  const int fd = FolderFd(folder);
#ifdef RENAME_NOREPLACE
  if (renameat2(fd, from, fd, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // Fails with EEXIST if the target name is taken, in one step, so no other process can slip in
  // between a check and the rename.
  if (linkat(fd, from, fd, to, 0) == 0) {
    unlinkat(fd, from, 0);
    return true;
  }
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == EMLINK) errno = ENOTSUP;
  return false;
}

bool RemoveIn(const HeldFolder& folder, const char* name) { return unlinkat(FolderFd(folder), name, 0) == 0; }

// A file made by CreateTemporaryFileIn and still locked makes LockExclusively return EWOULDBLOCK,
// so it stays. The order matters: the name is compared after the lock is taken, as it may have
// come to lead to another file before then.
bool RemoveUnheldFile(const HeldFolder& folder, const char* name) {
  int fd = openat(FolderFd(folder), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat opened, named;
  // Removed only while this run holds its lock, and only if the name
  // still leads to the file locked.
  bool removed = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockExclusively(fd) == 0 &&
                 fstatat(FolderFd(folder), name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameIdentity(opened, named) &&
                 unlinkat(FolderFd(folder), name, 0) == 0;
  close(fd);
  return removed;
}

void FlushHeldFolder(const HeldFolder& folder) { fsync(FolderFd(folder)); }

bool ReadSymbolicLinkIn(const HeldFolder& folder, const char* name, std::string& target) {
  struct stat info;
  if (fstatat(FolderFd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
    errno = 0;
    return false;
  }
  target.assign(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
  ssize_t length = readlinkat(FolderFd(folder), name, target.data(), target.size());
  if (length < 0) return false;
  target.resize(static_cast<size_t>(length));
  return true;
}

bool ListFolder(const HeldFolder& folder, std::vector<std::string>& names) {
  names.clear();
  // Opens the folder anew instead of copying the handle: a copy would share its reading position,
  // and a second listing would start at the end. It also gives a listing to closedir, which closes
  // its descriptor.
  int fd = openat(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    // A failed fdopendir has not taken over fd, so it is closed here with the errno kept.
    int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(listing);
  return true;
}

// Passes on the bare number, not a copy of the descriptor, so the folder must stay held while the
// number is in use.
intptr_t HandlerFolderOf(const HeldFolder& folder) { return folder.handle; }

// XDG_STATE_HOME comes first, then HOME with .local/state; a relative HOME is refused, and the
// result is then empty. Nothing is created here.
std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The base directory rules take only an absolute path.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/quillmoor";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.local/state/quillmoor";
}

namespace {

// Makes missing parents first, so made lists the outermost folder first: for /a/b/c with only /a
// there, it gets /a/b, then /a/b/c. After a failure it still lists what was made. The umask cuts
// mode.
bool MakeFoldersWithMode(const std::string& path, mode_t mode, std::vector<std::string>* made) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  std::string up = FolderOfPath(path);
  // A path that is its own parent, as the root is, or a parent of "." ends the climb.
  if (up != path && up != "." && !MakeFoldersWithMode(up, mode, made)) return false;
  if (mkdir(path.c_str(), mode) == 0) {
    if (made != nullptr) made->push_back(path);
  } else if (errno != EEXIST) {
    return false;
  }
  // EEXIST may mean that another process made the folder meanwhile, or that something else has the
  // name; this look decides. Such a folder is not added to made.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool MakeFolders(const std::string& path) { return MakeFoldersWithMode(path, 0700, nullptr); }

bool MakeFoldersAsAsked(const std::string& path, std::vector<std::string>& made) {
  made.clear();
  // With a umask of 022 the folders get 0755, whereas MakeFolders keeps them to the owner.
  return MakeFoldersWithMode(path, 0777, &made);
}

std::FILE* OpenFileStream(const char* name, const char* mode) { return std::fopen(name, mode); }

// Follows links, so entry describes what the link leads to and entry.link stays false; a link that
// leads nowhere fails.
bool ReadEntryFollowed(const char* path, EntryInfo& entry) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  FillEntry(info, entry);
  return true;
}

bool ListFolderAt(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* listing = opendir(path.empty() ? "." : path.c_str());
  if (listing == nullptr) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart. On
  // false, names may hold part of the listing.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  const int error = errno;
  closedir(listing);
  errno = error;
  return error == 0;
}

std::string CurrentFolder() {
  std::string path(4096, '\0');
  // ERANGE means that the buffer is too small, so it doubles, 4096 to 8192 and on; the resize
  // after the loop cuts the unused zeros.
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return "";
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

bool ChangeFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

bool RemoveFile(const char* name) { return unlink(name) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

int CreateNewFile(const char* name, unsigned mode) {
  // O_EXCL refuses a name already taken, even by a link that leads nowhere.
  return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

int OpenFileForWriting(const char* name, bool alsoRead) {
  // Neither creates nor empties: the file must exist, and its old bytes stay until written over.
  return open(name, (alsoRead ? O_RDWR : O_WRONLY) | O_CLOEXEC);
}
