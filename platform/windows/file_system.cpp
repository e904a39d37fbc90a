// The file calls in their Windows form. <windows.h> comes into this folder's
// files alone: the platform layer's stand-in headers (platform/win32.h and the
// rest) declare the same names, and the two never share a file.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After <windows.h>, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/windows/wide_text.h"

// Binary keeps line ends and Ctrl+Z as they are in the file; no-inherit keeps a child process from
// holding the file open.
const int kOpenBinaryPrivate = _O_BINARY | _O_NOINHERIT;

namespace {

// The C runtime's own table is not exported; these are the failures a file
// replace meets.
int ErrnoFromLastError() {
  // Reads the thread's last error, so it must run before another system call can replace it. A
  // code not listed becomes EIO.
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
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      return EIO;
  }
}

}  // namespace

// The attributes are the entry's own, not those of a link's target, so a junction counts as a
// folder even when it leads nowhere.
bool NamesAFolder(const char* path) {
  DWORD attributes = GetFileAttributesW(WideText(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// A new file with a name made from pattern; hidden ones are made so by
// CreateFileW itself, as the attribute can't be added to a file opened
// since without its other attributes changing.
int CreateNamedFile(std::string& pattern, bool hidden) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The six X are overwritten in the caller's string, which holds the name of the file made when
  // the call succeeds.
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static unsigned long long state = 0;
  // Seeded once; later calls go on from where the last one stopped. The process id in the upper
  // half sets apart two processes that start within the same tick.
  if (state == 0) state = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ 0x9E37;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
      // One xorshift step for each letter. The size less one leaves out the ending zero of
      // kLetters, so the index runs from 0 to 61.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      pattern[i] = kLetters[state % (sizeof kLetters - 1)];
    }
    int fd = -1;
    const std::wstring wide = WideText(pattern);
    if (hidden) {
      HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoFromLastError();
      } else {
        // On success the descriptor owns the handle, and closing it closes both; only after a
        // failure must the handle be closed by itself.
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
        if (fd < 0) CloseHandle(file);
      }
    } else {
      fd = _wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | kOpenBinaryPrivate, _S_IREAD | _S_IWRITE);
    }
    // Only a name already taken is worth another one; any other failure goes back at once with its
    // errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// The bits have no effect here: SetFileMode and the functions that make new files ignore the mode
// they are given.
unsigned DefaultFileMode() { return 0666; }

// Moves the descriptor's own position and puts it back, so nothing else may read or write through
// fd meanwhile. The errno of the read is kept across the second seek.
long ReadAt(int fd, void* buffer, size_t count, long long offset) {
  long long before = _lseeki64(fd, 0, SEEK_CUR);
  if (before < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  int got = _read(fd, buffer, static_cast<unsigned>(count));
  int error = errno;
  _lseeki64(fd, before, SEEK_SET);
  errno = error;
  return got;
}

long ReadFromFile(int fd, void* buffer, size_t count) { return _read(fd, buffer, static_cast<unsigned>(count)); }

bool CloseFile(int fd) { return _close(fd) == 0; }

// On success the stream owns fd, and fclose closes both; on null fd is still the caller's to
// close.
std::FILE* OpenStreamOnFile(int fd, const char* mode) { return _fdopen(fd, mode); }

int OpenWithoutWaiting(const char* name) { return _wopen(WideText(name).c_str(), _O_RDONLY | kOpenBinaryPrivate); }

// Returns 0 or an errno value rather than setting errno. EWOULDBLOCK means that the lock is held
// through another handle; the call does not wait for it.
int LockExclusively(int fd) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED whole = {};
  // Offset 0 with the greatest length covers bytes past the present end too, so the lock holds for
  // a file that grows.
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : ErrnoFromLastError();
}

std::FILE* OpenBytesAsFile(const unsigned char* bytes, size_t size) {
  std::string pattern = JoinPath(TemporaryFolder(), "quillmoor-XXXXXX");
  int fd = CreateNamedFile(pattern, false);
  if (fd < 0) return nullptr;
  // Deleted at once; the open file stays readable until it is closed.
  std::FILE* stream = _fdopen(fd, "w+b");
  if (stream == nullptr) {
    _close(fd);
    _wunlink(WideText(pattern).c_str());
    return nullptr;
  }
  // The flush brings a write failure such as a full disk to light while null can still be
  // returned. The rewind puts the reader at byte 0 and is also what C asks for between writing and
  // reading one stream.
  bool ok = std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
  std::rewind(stream);
  if (!ok) {
    std::fclose(stream);
    stream = nullptr;
  }
  _wunlink(WideText(pattern).c_str());
  return stream;
}

// The attributes, not following a link: a link counts even if it leads
// nowhere, and a folder is found with a separator after its name too.
bool PathEntryExists(const char* path) {
  if (GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  errno = ErrnoFromLastError();
  return false;
}

bool SetFileMode(int, unsigned) { return true; }

bool FlushFileToDisk(int fd) { return _commit(fd) == 0; }

// Does nothing; the renames here pass MOVEFILE_WRITE_THROUGH, with which the call returns only
// after the move is on the disk.
void FlushFolder(const std::string&) {}

namespace {

// The layout of FSCTL_GET_REPARSE_POINT's answer for symbolic links and
// junctions; the headers keep it among the driver kit's.
struct ReparseData {
  // Offsets and lengths are in bytes, and offsets count from the start of the name area, not of
  // the structure. That area follows these 16 bytes in a junction, and 4 bytes of flags later in a
  // symbolic link.
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};
constexpr DWORD kSymbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
constexpr DWORD kJunctionTag = 0xA0000003;      // IO_REPARSE_TAG_MOUNT_POINT
constexpr ULONG kRelativeLinkFlag = 1;          // SYMLINK_FLAG_RELATIVE

// "\\?\C:\x" and "\??\C:\x" are "C:\x"; "\\?\UNC\server\x" is "\\server\x".
std::string WithoutLongPrefix(std::string path) {
  // Seven characters go, "\\?\UNC", which leaves "\server\x"; the backslash put in front makes it
  // a share's path again.
  if (path.starts_with("\\\\?\\UNC\\")) return "\\" + path.substr(7);
  if (path.starts_with("\\\\?\\") || path.starts_with("\\??\\")) return path.substr(4);
  return path;
}

}  // namespace

namespace {

bool ReadSymbolicLinkAt(const wchar_t* path, std::string& target) {
  DWORD attributes = GetFileAttributesW(path);
  // An errno of 0 with false says that there is no link to read here; a failure to read one sets a
  // real error.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    errno = 0;
    return false;
  }
  // No access rights are needed to ask for the reparse data. One flag opens the link itself rather
  // than its target, the other is needed for links that are folders.
  HANDLE link = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromLastError();
    return false;
  }
  // 16 KB is the most that Windows stores in one reparse point, so an answer can't be too long for
  // the buffer.
  alignas(8) unsigned char buffer[16 * 1024];
  DWORD got = 0;
  BOOL read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr);
  // CloseHandle may replace the last error, so it is saved here and put back before it is
  // translated.
  DWORD error = GetLastError();
  CloseHandle(link);
  if (!read) {
    SetLastError(error);
    errno = ErrnoFromLastError();
    return false;
  }
  ReparseData data;
  std::memcpy(&data, buffer, sizeof data);
  // Other reparse points (cloud files, deduplication) are files as far as
  // the kit goes.
  if (data.tag != kSymbolicLinkTag && data.tag != kJunctionTag) {
    errno = 0;
    return false;
  }
  // Where the name area starts: 16 for a junction, 20 for a symbolic link, whose flags come first.
  size_t names = sizeof data;
  ULONG flags = 0;
  if (data.tag == kSymbolicLinkTag) {
    std::memcpy(&flags, buffer + names, sizeof flags);
    names += sizeof flags;
  }
  // A name that would reach past the bytes received comes back empty, so a damaged link can't lead
  // the copy beyond the answer.
  auto name = [&](WORD offset, WORD length) {
    if (names + offset + length > got) return std::string();
    std::vector<WCHAR> wide(length / sizeof(WCHAR));
    std::memcpy(wide.data(), buffer + names + offset, wide.size() * sizeof(WCHAR));
    return Utf8Text(wide.data(), wide.size());
  };
  target = name(data.printOffset, data.printLength);
  if (target.empty()) target = name(data.substituteOffset, data.substituteLength);
  // For a junction flags is still 0, so its prefix is cut as for an absolute link; the text of a
  // relative link stays as written.
  if ((flags & kRelativeLinkFlag) == 0) target = WithoutLongPrefix(target);
  if (target.empty()) {
    errno = EINVAL;
    return false;
  }
  return true;
}

}  // namespace

bool ReadSymbolicLink(const std::string& path, std::string& target) {
  return ReadSymbolicLinkAt(WideText(path).c_str(), target);
}

// True for "\x" and "C:x" as well. Windows reads these against a drive's own state, so they can't
// be appended to another folder's path.
bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsPathSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

std::string ResolvedPath(const std::string& path) {
  // Opened without the reparse flag, so links are followed and the handle is on the target; a path
  // that leads nowhere therefore fails here.
  HANDLE file = CreateFileW(WideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromLastError();
    return "";
  }
  std::vector<wchar_t> resolved(32768);
  DWORD length = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  DWORD error = GetLastError();
  CloseHandle(file);
  // The call gives 0 on failure and the size it needs when the buffer is too small, so the two
  // cases get different errors.
  if (length == 0 || length >= resolved.size()) {
    SetLastError(error);
    errno = length == 0 ? ErrnoFromLastError() : ENAMETOOLONG;
    return "";
  }
  // Separators at the end are dropped only while more than 3 characters are left, so "C:\" keeps
  // the one that makes it the drive's root.
  std::string result = WithoutLongPrefix(Utf8Text(resolved.data(), length));
  while (result.size() > 3 && IsPathSeparator(result.back())) result.pop_back();
  return result;
}

// Compares the text alone, without asking the disk: "C:/A" and "c:\a" are the same, but "C:\a" and
// "C:\a\" differ in length and are not. Paths from ResolvedPath or FinalPathOf have the links and
// end separators settled already.
bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '/' ? '\\' : LowerAscii(a[i]);
    char y = b[i] == '/' ? '\\' : LowerAscii(b[i]);
    if (x != y) return false;
  }
  return true;
}

bool ReadFileIdentity(int fd, FileIdentity& identity) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) {
    errno = EBADF;
    return false;
  }
  // The volume's serial number and the file index name the file itself: two descriptors with the
  // same pair are on one file, whatever names they were opened by. Size and time tell whether it
  // was written since.
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size =
      static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  identity.modified =
      static_cast<long long>((static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// The same count of 100-nanosecond steps since 1601 as FileIdentity's modified, so the two can be
// compared directly.
long long FileClockNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<long long>((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// Tells of the read-only attribute alone: a file that access rights keep from being written still
// gives false.
bool IsWriteProtected(const char* path) {
  DWORD attributes = GetFileAttributesW(WideText(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Without the replace flag an existing target makes the move fail with EEXIST, and without the
// copy flag a move of a file to another volume fails with EXDEV.
bool RenameWithoutReplacing(const char* from, const char* to) {
  if (MoveFileExW(WideText(from).c_str(), WideText(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  errno = ErrnoFromLastError();
  return false;
}

std::vector<std::string> TemporaryFolders() { return {TemporaryFolder()}; }

std::string TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    std::string value = EnvironmentValue(name);
    if (!value.empty()) return value;
  }
  wchar_t path[MAX_PATH + 2];
  DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH + 1) return ".";
  // JoinPath puts in a separator of its own, so "C:\T\" becomes "C:\T" here.
  if (length > 1 && (path[length - 1] == L'\\' || path[length - 1] == L'/')) --length;
  return Utf8Text(path, length);
}

namespace {

// Null for a file on a disk, and also when the type can't be told. The handle stays open and is
// the caller's to close.
const char* KindOfHandle(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_CHAR:
      return "a character device";
    case FILE_TYPE_PIPE:
      return "a FIFO";
    default:
      return nullptr;
  }
}

}  // namespace

// Null says only that nothing special was found: a folder, an ordinary file and a name that can't
// be opened all give it. A link is looked at itself, not followed.
const char* SpecialFileKind(const char* name) {
  const std::wstring path = WideText(name);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
  // Device names (NUL, CON, COM1) have no attributes of their own; the
  // handle says what they are.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const char* kind = KindOfHandle(file);
  CloseHandle(file);
  return kind;
}

const bool kWindowsFileNames = true;

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

std::string ProgramFolder() {
  std::vector<wchar_t> path(32768);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path too long is cut and reported with the buffer's full size, so a length equal to the size
  // counts as a failure.
  if (length == 0 || length >= path.size()) return "";
  std::string folder = Utf8Text(path.data(), length);
  size_t separator = folder.find_last_of("\\/");
  return separator == std::string::npos ? "" : folder.substr(0, separator);
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    // _write takes an unsigned count but returns an int, so one part is at most 1 GiB: 2.5 GiB go
    // as 1, 1 and 0.5 when each write is complete. After a short write the loop goes on where it
    // stopped.
    int written = _write(fd, at, static_cast<unsigned>(size < 0x40000000 ? size : 0x40000000));
    // A write of 0 bytes counts as a failure too, otherwise the loop might never end. What was
    // written before stays in the file.
    if (written <= 0) return false;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

std::string JoinPath(const std::string& folder, const char* name) { return folder + "\\" + name; }

// In text mode the C runtime writes "\n" as "\r\n" and takes Ctrl+Z for the end of input; both
// would change the bytes passed through.
void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// The entry's kind and identity from a handle opened on it, not following a
// reparse point unless follow is set; false with errno when it can't be
// opened.
bool ReadEntryAt(const wchar_t* path, EntryInfo& entry, bool follow = false) {
  entry = EntryInfo{};
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = GetFileInformationByHandle(file, &info) != 0;
  const char* kind = read ? nullptr : "";
  // Must be asked while the handle is open. A folder is left out, as its attribute has already
  // said what it is.
  if (read && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) kind = KindOfHandle(file);
  CloseHandle(file);
  if (!read) {
    errno = EIO;
    return false;
  }
  std::string target;
  // A reparse point alone is not yet a link: a cloud file is one too, and as ReadSymbolicLinkAt
  // turns it down it stays a file or a folder.
  entry.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && ReadSymbolicLinkAt(path, target);
  // A link to a folder has the directory attribute as well, so link is settled first and the kinds
  // below leave it out.
  entry.folder = !entry.link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.special = entry.link || entry.folder ? nullptr : kind;
  entry.regular = !entry.link && !entry.folder && entry.special == nullptr;
  entry.writeProtected = entry.regular && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Made up from the read-only attribute, as there are no POSIX mode bits to read.
  entry.mode = entry.writeProtected ? 0444 : 0666;
  entry.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  entry.identity[0] = info.dwVolumeSerialNumber;
  entry.identity[1] = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// A name in a held folder as one wide path, into a buffer of the caller's,
// so that a helper thread allocates nothing and a crash handler needs little
// stack; false (ENAMETOOLONG) when it does not fit, or (ENOENT) when the
// name is not UTF-8. The calls here take paths as long as Windows' own path
// limit allows without its long form.
constexpr size_t kPathLimit = 32768;
// 1040 units of 2 bytes, about 2 KB of stack; the renames use two of them.
struct HeldPath {
  wchar_t path[4 * MAX_PATH];
};
bool JoinInto(HeldPath& to, const HeldFolder& folder, const char* name) {
  constexpr size_t kSize = sizeof to.path / sizeof to.path[0];
  // The capacity of 1038 counts the ending zero, so the folder takes at most 1037 units. With the
  // separator that makes 1038, which leaves room for a name of one unit and its zero.
  const long folderUnits =
      Utf16FromUtf8Into(folder.path, reinterpret_cast<char16_t*>(to.path), kSize > 2 ? kSize - 2 : 0);
  if (folderUnits < 0) {
    // Utf16FromUtf8Into gives -1 for bad text and for lack of room alike; asking IsUtf8 tells the
    // two apart.
    errno = IsUtf8(folder.path) ? ENAMETOOLONG : ENOENT;
    return false;
  }
  size_t at = static_cast<size_t>(folderUnits);
  // A root such as "C:\" already ends in a separator and gets no second one.
  if (at == 0 || (to.path[at - 1] != L'\\' && to.path[at - 1] != L'/')) to.path[at++] = L'\\';
  if (Utf16FromUtf8Into(name, reinterpret_cast<char16_t*>(to.path + at), kSize - at) < 0) {
    errno = IsUtf8(name) ? ENAMETOOLONG : ENOENT;
    return false;
  }
  return true;
}

// A folder held open: listing and traversing allowed to others, writing
// into it too, but no delete sharing, so nobody can rename, move or delete
// it while it is held.
HANDLE OpenFolderToHold(const wchar_t* path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. Links are followed,
  // so the folder at their end is the one held.
  return CreateFileW(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string FinalPathOf(HANDLE handle) {
  std::vector<wchar_t> resolved(kPathLimit);
  DWORD length = GetFinalPathNameByHandleW(handle, resolved.data(), kPathLimit, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kPathLimit) return "";
  std::string result = WithoutLongPrefix(Utf8Text(resolved.data(), length));
  while (result.size() > 3 && IsPathSeparator(result.back())) result.pop_back();
  return result;
}

bool IsWithinPath(const std::string& place, const std::string& folder) {
  // The character after the common start decides: "C:\ab" is not within "C:\a", but "C:\a\b" is. A
  // folder that ends in a separator, such as "C:\", needs no such test. The folder must not be
  // empty, as its last character is read.
  if (SamePath(place, folder)) return true;
  return place.size() > folder.size() && SamePath(place.substr(0, folder.size()), folder) &&
         (IsPathSeparator(folder.back()) || IsPathSeparator(place[folder.size()]));
}

// Holds the folder at path and, from the top down, each folder above it;
// false when a folder on the way changed meanwhile.
bool HoldChain(const std::string& path, HeldFolder& folder) {
  // The target comes first because its final path, with the links resolved, tells which folders
  // lie above it.
  HANDLE target = OpenFolderToHold(WideText(path).c_str());
  if (target == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromLastError();
    return false;
  }
  // Stored before the checks that follow, so that ReleaseFolder closes it when one fails. A handle
  // still -1 tells HoldFolder that the path itself could not be opened.
  folder.handle = reinterpret_cast<intptr_t>(target);
  folder.path = FinalPathOf(target);
  if (folder.path.empty()) {
    errno = EIO;
    return false;
  }
  // "C:\a\b" holds "C:\a"; a drive's root, and a share's ("\\server\share"),
  // is never renamed.
  size_t first = 3;
  if (folder.path.starts_with("\\\\")) {
    // In "\\server\share\a\b" the separators after the server and the share are at 8 and 14, so
    // the search starts at 15 and the first folder held is "\\server\share\a". Without the second
    // separator the path is the share itself, with nothing above to hold.
    first = folder.path.find_first_of("\\/", 2);
    if (first != std::string::npos) first = folder.path.find_first_of("\\/", first + 1);
    if (first == std::string::npos) return true;
    ++first;
  }
  // For "C:\a\b\c" this gives "C:\a" and then "C:\a\b"; the target has no separator after it and
  // is not opened again.
  for (size_t at = folder.path.find_first_of("\\/", first); at != std::string::npos;
       at = folder.path.find_first_of("\\/", at + 1)) {
    const std::string above = folder.path.substr(0, at);
    HANDLE held = OpenFolderToHold(WideText(above).c_str());
    if (held == INVALID_HANDLE_VALUE) {
      // A folder above that this user may not even list is passed over,
      // unheld: it is not the user's to rename either.
      if (GetLastError() == ERROR_ACCESS_DENIED) continue;
      errno = ErrnoFromLastError();
      return false;
    }
    // Listed before the comparison, so a mismatch leaves no handle behind. A different final path
    // means that the folder was moved or replaced before it was held, and HoldFolder starts over.
    folder.above.push_back(reinterpret_cast<intptr_t>(held));
    if (!SamePath(FinalPathOf(held), above)) return false;
  }
  // Held now from the top down: nothing on the way can change any more.
  return SamePath(FinalPathOf(target), folder.path);
}

// Whether another program holds the file open without delete sharing.
bool IsHeldByAnother(const wchar_t* path) {
  // Asking for DELETE access deletes nothing; it fails with a sharing violation when someone has
  // the file open without delete sharing. Any other failure counts as not held.
  HANDLE file = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool LockWhole(HANDLE file) {
  OVERLAPPED whole = {};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

// OpenInputFile on a wide path: anything but a file or a folder is refused
// unopened.
int OpenInputFileAt(const wchar_t* path, std::string& problem) {
  // Links are followed for this test. A folder passes it and is left to _wopen, whose failure sets
  // errno. After -1 the reason is in problem, or in errno when problem is empty.
  EntryInfo entry;
  if (ReadEntryAt(path, entry, true) && !entry.regular && !entry.folder) {
    problem = std::string("is ") + (entry.special != nullptr ? entry.special : "not a regular file") + ", not a file";
    return -1;
  }
  int fd = _wopen(path, _O_RDONLY | kOpenBinaryPrivate);
  if (fd < 0) return -1;
  if (IsInputFile(fd, problem)) return fd;
  // _close may change errno, so the reason from IsInputFile is carried across it.
  int error = errno;
  _close(fd);
  errno = error;
  return -1;
}

// The names matching pattern (a folder's path and "\*"), "." and "..".
// left out.
bool ListMatching(const std::wstring& pattern, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    // No match is an empty folder, not an error: a drive's root has no "." entry to find, so an
    // empty one ends here.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    errno = ErrnoFromLastError();
    return false;
  }
  do {
    if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) {
      names.push_back(Utf8Text(found.cFileName));
    }
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return true;
}

}  // namespace

bool ReadEntry(const char* path, EntryInfo& entry) { return ReadEntryAt(WideText(path).c_str(), entry); }

// A console or the NUL device, a pipe: told by the handle's type, as
// GetFileInformationByHandle fails on them.
bool ReadOpenEntry(int fd, EntryInfo& entry) {
  entry = EntryInfo{};
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  // For a device or pipe only special is set; size and identity keep their initial values, and
  // neither folder nor regular is true.
  if (const char* kind = KindOfHandle(file)) {
    entry.special = kind;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    errno = ErrnoFromLastError();
    return false;
  }
  entry.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.regular = !entry.folder;
  entry.writeProtected = entry.regular && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  entry.mode = entry.writeProtected ? 0444 : 0666;
  entry.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  entry.identity[0] = info.dwVolumeSerialNumber;
  entry.identity[1] = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool ReadEntryFollowed(const char* path, EntryInfo& entry) { return ReadEntryAt(WideText(path).c_str(), entry, true); }

bool HoldFolder(const std::string& path, HeldFolder& folder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Closes what the last attempt, or an earlier use of folder, still held. The caller must
    // therefore pass a folder that is either held or has handle -1.
    ReleaseFolder(folder);
    if (HoldChain(path, folder)) return true;
    const int error = errno;
    // The path itself could not be opened, so another attempt is not made and its errno stands.
    // When only the chain above failed, the next attempt starts from nothing; after three the
    // answer is EAGAIN.
    if (folder.handle == -1) return false;
    errno = error;
  }
  ReleaseFolder(folder);
  errno = EAGAIN;
  return false;
}

bool HoldFolderIn(const HeldFolder& from, const std::string& path, HeldFolder& folder) {
  if (IsAbsolutePath(path)) return HoldFolder(path, folder);
  // An empty path and "." both mean the folder from itself, which is opened and held a second
  // time, apart from the first.
  return HoldFolder(path.empty() || path == "." ? from.path : JoinPath(from.path, path.c_str()), folder);
}

// May be called again without harm, as the handle goes back to -1 and the list is emptied. From
// here on others can rename or delete the folders.
void ReleaseFolder(HeldFolder& folder) {
  if (folder.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(folder.handle));
  for (intptr_t held : folder.above) CloseHandle(reinterpret_cast<HANDLE>(held));
  folder.handle = -1;
  folder.above.clear();
  folder.path.clear();
}

bool IsFolderHeld(const HeldFolder& folder) { return folder.handle != -1; }

// Compares identities, not paths, so two different routes to one folder count as the same.
bool IsSameFolder(const HeldFolder& a, const HeldFolder& b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(a.handle), &x) &&
         GetFileInformationByHandle(reinterpret_cast<HANDLE>(b.handle), &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The paths can't change while the folders are held.
bool IsFolderWithin(const HeldFolder& folder, const HeldFolder& outer) { return IsWithinPath(folder.path, outer.path); }

std::string FolderPathNow(const HeldFolder& folder) { return folder.path; }

bool ReadEntryIn(const HeldFolder& folder, const char* name, EntryInfo& entry) {
  HeldPath path;
  return JoinInto(path, folder, name) && ReadEntryAt(path.path, entry);
}

int OpenInputFileIn(const HeldFolder& folder, const char* name, std::string& problem) {
  problem.clear();
  HeldPath path;
  if (!JoinInto(path, folder, name)) return -1;
  EntryInfo entry;
  // OpenInputFileAt would follow a link, so one standing under this name is turned away before it,
  // with ELOOP.
  if (ReadEntryAt(path.path, entry) && entry.link) {
    errno = ELOOP;
    return -1;
  }
  return OpenInputFileAt(path.path, problem);
}

namespace {

int OpenLockFileAt(const wchar_t* path) {
  // Makes the file hidden if it is missing and opens it otherwise. Sharing is fully open, so
  // several programs can have it open at once: opening gives no lock, that takes LockExclusively
  // on the descriptor, for which read access is enough.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromLastError();
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
  if (fd < 0) CloseHandle(file);
  return fd;
}

}  // namespace

int OpenLockFile(const char* name) { return OpenLockFileAt(WideText(name).c_str()); }

int OpenLockFileIn(const HeldFolder& folder, const char* name) {
  HeldPath path;
  return JoinInto(path, folder, name) ? OpenLockFileAt(path.path) : -1;
}

int CreateTemporaryFileIn(const HeldFolder& folder, std::string& name, bool hidden) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Only the length is checked: the last six characters are replaced whatever they are, so a name
  // from an earlier call serves as well. On success name is the file's name and the descriptor
  // holds its lock.
  if (name.size() < 6) {
    errno = EINVAL;
    return -1;
  }
  static unsigned long long state = 0;
  if (state == 0) state = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ 0x9E37;
  HeldPath path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      name[i] = kLetters[state % (sizeof kLetters - 1)];
    }
    if (!JoinInto(path, folder, name.c_str())) return -1;
    // Delete sharing, so that it can be renamed while open (its lock lasts
    // until the rename).
    HANDLE file = CreateFileW(path.path, GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      errno = ErrnoFromLastError();
      return -1;
    }
    // A cleaner may have taken the name between the making and the lock.
    EntryInfo named;
    BY_HANDLE_FILE_INFORMATION made;
    // A lock refused, a name gone or another file under the name all lead to a new name. The file
    // index read from the open handle is compared with the one found by looking the name up again.
    if (!LockWhole(file) || !GetFileInformationByHandle(file, &made) || !ReadEntryAt(path.path, named) ||
        named.identity[1] != ((static_cast<uint64_t>(made.nFileIndexHigh) << 32) | made.nFileIndexLow)) {
      CloseHandle(file);
      continue;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (fd >= 0) return fd;
    CloseHandle(file);
    return -1;
  }
  errno = EEXIST;
  return -1;
}

int CreateNewFileIn(const HeldFolder& folder, const char* name, unsigned) {
  HeldPath path;
  if (!JoinInto(path, folder, name)) return -1;
  // With _O_EXCL an existing name fails with EEXIST instead of being opened. The mode argument is
  // ignored.
  return _wopen(path.path, _O_WRONLY | _O_CREAT | _O_EXCL | kOpenBinaryPrivate, _S_IREAD | _S_IWRITE);
}

bool RenameIn(const HeldFolder& folder, const char* from, const char* to) {
  HeldPath source, target;
  if (!JoinInto(source, folder, from) || !JoinInto(target, folder, to)) return false;
  // Asked first, because a rename over a folder fails as access denied, which would look like
  // missing rights or a held file.
  DWORD attributes = GetFileAttributesW(target.path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return false;
  }
  if (MoveFileExW(source.path, target.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  // Another program holding the file (a virus scanner, a backup or sync
  // tool) lets go soon: the caller may try again. A target held open is
  // "access denied" to a rename over it; one that may not be deleted is held.
  const DWORD error = GetLastError();
  errno = ErrnoFromLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
      (error == ERROR_ACCESS_DENIED && IsHeldByAnother(target.path))) {
    errno = EBUSY;
  }
  return false;
}

bool RenameWithoutReplacingIn(const HeldFolder& folder, const char* from, const char* to) {
  HeldPath source, target;
  if (!JoinInto(source, folder, from) || !JoinInto(target, folder, to)) return false;
  if (MoveFileExW(source.path, target.path, MOVEFILE_WRITE_THROUGH)) return true;
  errno = ErrnoFromLastError();
  return false;
}

bool RemoveIn(const HeldFolder& folder, const char* name) {
  HeldPath path;
  if (!JoinInto(path, folder, name)) return false;
  if (DeleteFileW(path.path)) return true;
  errno = ErrnoFromLastError();
  return false;
}

bool RemoveUnheldFile(const HeldFolder& folder, const char* name) {
  HeldPath path;
  if (!JoinInto(path, folder, name)) return false;
  // The lock that CreateTemporaryFileIn leaves on its file is what this runs into: while the maker
  // has the file open, LockWhole fails and the file stays. The reparse flag opens a link itself,
  // which the attribute test then refuses.
  HANDLE file = CreateFileW(path.path, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool removed = false;
  // Removed through the handle locked, so no other file of that name goes.
  if (GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 && LockWhole(file)) {
    // Only marks the file for deletion; the name goes when the last handle is closed, which is the
    // CloseHandle below unless another program has the file open.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }
  CloseHandle(file);
  return removed;
}

void FlushHeldFolder(const HeldFolder&) {}

bool ReadSymbolicLinkIn(const HeldFolder& folder, const char* name, std::string& target) {
  HeldPath path;
  if (!JoinInto(path, folder, name)) return false;
  return ReadSymbolicLinkAt(path.path, target);
}

bool ListFolder(const HeldFolder& folder, std::vector<std::string>& names) {
  names.clear();
  HeldPath pattern;
  // The path still leads to the same folder, as a held folder can't be renamed or replaced.
  if (!JoinInto(pattern, folder, "*")) return false;
  return ListMatching(pattern.path, names);
}

bool ListFolderAt(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  // An empty path stands for the current folder, so the pattern becomes ".\*".
  std::string folder = path.empty() ? "." : path;
  if (!IsPathSeparator(folder.back())) folder += '\\';
  return ListMatching(WideText(folder + "*"), names);
}

intptr_t HandlerFolderOf(const HeldFolder&) { return kNoHeldFolder; }

// The user's local application data: %LOCALAPPDATA%, read wide (a user name
// outside the ANSI code page can't be read otherwise), else the folder the
// system knows as such.
std::string UserStateFolder() {
  std::string local = EnvironmentValue("LOCALAPPDATA");
  if (local.empty()) {
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) local = Utf8Text(known);
    // Called after a failure too, as SHGetKnownFolderPath asks of its callers; a null pointer is
    // allowed.
    CoTaskMemFree(known);
  }
  // Only names the folder: it may not exist yet. Empty means that neither source gave a place.
  return local.empty() ? "" : JoinPath(local, "Quillmoor");
}

namespace {

bool MakeFoldersAt(const std::string& path, std::vector<std::string>* made) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (NamesAFolder(path.c_str())) return true;
  std::string up = FolderOfPath(path);
  // Goes up first, so folders are made from the top down: with only "C:\a" there, "C:\a\b\c" makes
  // "C:\a\b" and then itself. It stops at "." and at 3 characters or fewer, such as "C:\", which
  // can't be made.
  if (up != path && up != "." && up.size() > 3 && !MakeFoldersAt(up, made)) return false;
  if (CreateDirectoryW(WideText(path).c_str(), nullptr)) {
    // Only folders this call made are listed, the upper ones first; those made before a later
    // failure stay in the list.
    if (made != nullptr) made->push_back(path);
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    errno = ErrnoFromLastError();
    return false;
  }
  // An existing name passes the test above, since another program may have made the folder
  // meanwhile. This second look tells that case from a file in the way, which gives ENOTDIR.
  if (NamesAFolder(path.c_str())) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

bool MakeFolders(const std::string& path) { return MakeFoldersAt(path, nullptr); }

bool MakeFoldersAsAsked(const std::string& path, std::vector<std::string>& made) {
  made.clear();
  return MakeFoldersAt(path, &made);
}

std::FILE* OpenFileStream(const char* name, const char* mode) {
  return _wfopen(WideText(name).c_str(), WideText(mode).c_str());
}

std::string CurrentFolder() {
  std::vector<wchar_t> path(kPathLimit);
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  // As with ResolvedPath, 0 is a failure and a length not below the size means that the path did
  // not fit.
  if (length == 0 || length >= path.size()) {
    errno = length == 0 ? ErrnoFromLastError() : ENAMETOOLONG;
    return "";
  }
  return Utf8Text(path.data(), length);
}

// The current folder belongs to the whole process, so relative paths in other threads change their
// meaning too.
bool ChangeFolder(const std::string& path) {
  if (SetCurrentDirectoryW(WideText(path).c_str())) return true;
  errno = ErrnoFromLastError();
  return false;
}

bool RemoveFile(const char* name) {
  if (DeleteFileW(WideText(name).c_str())) return true;
  errno = ErrnoFromLastError();
  return false;
}

// A folder with something in it is left alone and gives ENOTEMPTY.
bool RemoveEmptyFolder(const std::string& path) {
  if (RemoveDirectoryW(WideText(path).c_str())) return true;
  errno = ErrnoFromLastError();
  return false;
}

int CreateNewFile(const char* name, unsigned) {
  return _wopen(WideText(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | kOpenBinaryPrivate, _S_IREAD | _S_IWRITE);
}

int OpenFileForWriting(const char* name, bool alsoRead) {
  // With neither _O_CREAT nor _O_TRUNC the file must exist already, and its contents stay until
  // they are written over.
  return _wopen(WideText(name).c_str(), (alsoRead ? _O_RDWR : _O_WRONLY) | kOpenBinaryPrivate);
}
