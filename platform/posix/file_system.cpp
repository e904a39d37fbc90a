// The file calls in their POSIX form.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_system.h"

// POSIX has no text mode to switch off, so only close-on-exec is left: a program started from here
// doesn't inherit the file.
const int kOpenBinaryPrivate = O_CLOEXEC;

// mkstemp writes the name it made over the XXXXXX in the caller's own string, so pattern holds the
// real path afterwards.
int CreateTemporaryFile(std::string& pattern) { return mkstemp(pattern.data()); }

int CreateHiddenTemporaryFile(std::string& pattern) { return mkstemp(pattern.data()); }

unsigned DefaultFileMode() {
  // The mask can be read only by setting it, so the second call puts the old one back. A mask of
  // 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool SetFileMode(int fd, unsigned mode) { return fchmod(fd, static_cast<mode_t>(mode)) == 0; }

// pread leaves the descriptor's own position alone. It may return fewer bytes than asked for, 0 at
// the end and -1 on an error.
long ReadAt(int fd, void* buffer, size_t count, long long offset) {
  return static_cast<long>(pread(fd, buffer, count, static_cast<off_t>(offset)));
}

// lstat doesn't follow links, so a link that points nowhere still counts as an entry.
bool PathEntryExists(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

// A FIFO under the name must not hang the start.
int OpenLockFile(const char* name) {
  return open(name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
}

// Returns 0 or the errno value. LOCK_NB makes a lock held elsewhere come back as EWOULDBLOCK
// instead of a wait.
int LockExclusively(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int OpenWithoutWaiting(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // Only the open must not wait (a FIFO without a writer would block it); reads afterwards block
  // as usual.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The stream reads straight from bytes, which must outlive it. The mode is read-only, so nothing
// is written through the pointer that lost its const.
std::FILE* OpenBytesAsFile(const unsigned char* bytes, size_t size) {
  return fmemopen(const_cast<unsigned char*>(bytes), size, "rb");
}

bool FlushFileToDisk(int fd) { return fsync(fd) == 0; }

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

bool ReplaceFileWith(const char* from, const char* to) {
  // stat follows links, so a link to a folder is refused too; rename alone would replace the link
  // itself.
  if (NamesAFolder(to)) {
    errno = EISDIR;
    return false;
  }
  return std::rename(from, to) == 0;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// An empty result means that the path couldn't be resolved, for example because part of it doesn't
// exist.
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

bool SamePath(const std::string& a, const std::string& b) { return a == b; }

bool ReadFileIdentity(int fd, FileIdentity& identity) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  identity.device = static_cast<unsigned long long>(info.st_dev);
  identity.index = static_cast<unsigned long long>(info.st_ino);
  identity.size = static_cast<long long>(info.st_size);
  // Nanoseconds in one number: 2 s and 5 ns become 2000000005.
  identity.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

// Looks at the owner's write bit alone, not at whether this process may write. A path that can't
// be read counts as not protected.
bool IsWriteProtected(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

bool RenameWithoutReplacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // These errors mean that the flag isn't supported here, so the hard link below is tried. Another
  // one, such as EEXIST, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A hard link is made only where the name is free; then the temporary
  // name goes.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  // The ways a file system refuses hard links become one code for the caller; EEXIST passes
  // through unchanged.
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == EMLINK) errno = ENOTSUP;
  return false;
}

bool ReadSymbolicLink(const std::string& path, std::string& target) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    // An errno of 0 tells the caller that there was no link to read, as opposed to a readlink that
    // failed.
    errno = 0;
    return false;
  }
  target.assign(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) return false;
  // readlink adds no NUL and returns the length, so the string is cut to it.
  target.resize(static_cast<size_t>(length));
  return true;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != 0 ? folder : "/tmp";
}

std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> folders = {TemporaryFolder()};
  if (folders[0] != "/tmp") folders.push_back("/tmp");
  return folders;
}

// Only kinds such as a FIFO, a device or a socket get a description; a missing path gives nullptr
// like an ordinary file.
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
  // readlink cuts a long path without saying so, so a full buffer counts as a failure.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, hence the loop; a result of 0 ends it, or it could
    // spin for ever.
    if (written <= 0) return false;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::string JoinPath(const std::string& folder, const char* name) { return folder + "/" + name; }

void UseBinaryStandardStreams() {}

bool ReadEntry(const char* path, EntryInfo& entry) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  entry.regular = S_ISREG(info.st_mode);
  entry.identity[0] = static_cast<uint64_t>(info.st_dev);
  entry.identity[1] = static_cast<uint64_t>(info.st_ino);
  return true;
}
