#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32

const int kOpenBinaryPrivate = _O_BINARY | _O_NOINHERIT;

namespace {

// The C runtime's own table is not exported; these are the failures a file
// replace meets.
int ErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

}  // namespace

bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int CreateTemporaryFile(std::string& pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static unsigned long long state = 0;
  if (state == 0) state = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ 0x9E37;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      pattern[i] = kLetters[state % (sizeof kLetters - 1)];
    }
    int fd = _open(pattern.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | kOpenBinaryPrivate, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

unsigned DefaultFileMode() { return 0666; }

bool SetFileMode(int, unsigned) { return true; }

bool FlushFileToDisk(int fd) { return _commit(fd) == 0; }

void FlushFolder(const std::string&) {}

bool ReplaceFileWith(const char* from, const char* to) {
  if (IsFolder(to)) {
    errno = EISDIR;
    return false;
  }
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = ErrnoFromLastError();
  return false;
}

bool ReadSymbolicLink(const std::string&, std::string&) {
  errno = 0;
  return false;
}

std::string TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return value;
  }
  char path[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof path, path);
  if (length == 0 || length > MAX_PATH) return ".";
  if (length > 1 && (path[length - 1] == '\\' || path[length - 1] == '/')) path[length - 1] = 0;
  return path;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

std::string JoinPath(const std::string& folder, const char* name) { return folder + "\\" + name; }

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

#else

const int kOpenBinaryPrivate = O_CLOEXEC;

int CreateTemporaryFile(std::string& pattern) { return mkstemp(pattern.data()); }

unsigned DefaultFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool SetFileMode(int fd, unsigned mode) { return fchmod(fd, static_cast<mode_t>(mode)) == 0; }

bool FlushFileToDisk(int fd) { return fsync(fd) == 0; }

void FlushFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool IsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplaceFileWith(const char* from, const char* to) {
  if (IsFolder(to)) {
    errno = EISDIR;
    return false;
  }
  return std::rename(from, to) == 0;
}

bool ReadSymbolicLink(const std::string& path, std::string& target) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    errno = 0;
    return false;
  }
  target.assign(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
  ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length < 0) return false;
  target.resize(static_cast<size_t>(length));
  return true;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != 0 ? folder : "/tmp";
}

bool IsPathSeparator(char c) { return c == '/'; }

std::string JoinPath(const std::string& folder, const char* name) { return folder + "/" + name; }

void UseBinaryStandardStreams() {}

#endif
