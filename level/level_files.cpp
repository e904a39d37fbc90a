#include "level/level_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "level/tile_map.h"

LevelSettings levelSettings;

namespace {

constexpr char kSettingsFileName[] = "length.txt";
constexpr char kDefaultLevelFileName[] = "vmr.lvl";
constexpr int kMaxNameLength = kLevelFileNameSize - 1;

char loadReport[256];
std::string saveReport;

const char* Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(loadReport, sizeof loadReport, format, args);
  va_end(args);
  return loadReport;
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(int c, int base) {
  int value = 36;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// "0x" followed by no hex digit is the number 0 followed by "x...", so the
// reader must be able to give back two bytes.
struct SettingsReader {
  std::FILE* file = nullptr;
  int pushed[2] = {};
  int pushedCount = 0;
};

int NextByte(SettingsReader& reader) {
  if (reader.pushedCount > 0) return reader.pushed[--reader.pushedCount];
  return reader.file != nullptr ? std::getc(reader.file) : EOF;
}

void PushBack(SettingsReader& reader, int c) {
  if (c != EOF) reader.pushed[reader.pushedCount++] = c;
}

int SkipBlanks(SettingsReader& reader) {
  int c = NextByte(reader);
  while (IsBlank(c)) c = NextByte(reader);
  return c;
}

enum WidthResult { kWidthAbsent, kWidthRead, kWidthNoDigits, kWidthTooLarge };

// An optional sign, then hexadecimal after 0x or 0X, octal after 0, else
// decimal; the byte that ends the number is left unread.
WidthResult ReadWidth(SettingsReader& reader, int32_t& width) {
  int c = SkipBlanks(reader);
  if (c == EOF) return kWidthAbsent;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = NextByte(reader);
  }
  int base = 10;
  bool anyDigit = false;
  if (c == '0') {
    anyDigit = true;
    int next = NextByte(reader);
    if (next == 'x' || next == 'X') {
      int first = NextByte(reader);
      if (DigitValue(first, 16) < 0) {
        PushBack(reader, first);
        PushBack(reader, next);
        width = 0;
        return kWidthRead;
      }
      base = 16;
      c = first;
    } else {
      base = 8;
      c = next;
    }
  }
  // Up to 2^31, the magnitude of INT32_MIN.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (int digit = DigitValue(c, base); digit >= 0; digit = DigitValue(c, base)) {
    anyDigit = true;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return kWidthTooLarge;
    c = NextByte(reader);
  }
  PushBack(reader, c);
  if (!anyDigit) return kWidthNoDigits;
  if (!negative && magnitude == kLimit) return kWidthTooLarge;
  width = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return kWidthRead;
}

enum NameResult { kNameRead, kNameTooLong, kNameHasZero };

// Every byte to the end of the file, less the white space at its end (the
// line break a text editor adds). The limit applies after that, and a name
// past it is refused rather than cut, so the level is never saved elsewhere.
NameResult ReadName(SettingsReader& reader, char (&name)[kLevelFileNameSize]) {
  int length = 0;  // bytes stored, trailing blanks included
  int kept = 0;    // bytes up to the last non-blank
  bool blanksPastLimit = false;
  for (int c = SkipBlanks(reader); c != EOF; c = NextByte(reader)) {
    if (IsBlank(c)) {
      if (length < kMaxNameLength) {
        name[length++] = static_cast<char>(c);
      } else {
        blanksPastLimit = true;
      }
      continue;
    }
    if (length >= kMaxNameLength || blanksPastLimit) return kNameTooLong;
    if (c == 0) return kNameHasZero;
    name[length++] = static_cast<char>(c);
    kept = length;
  }
  name[kept] = 0;
  return kNameRead;
}

// Reads "length.txt" into width and name; returns null or the refusal.
const char* ReadSettings(int32_t& width, char (&name)[kLevelFileNameSize]) {
  SettingsReader reader;
  reader.file = std::fopen(kSettingsFileName, "rb");
  if (reader.file == nullptr && errno != ENOENT) {
    return Refuse("%s: cannot be opened (%s) FAILED", kSettingsFileName, std::strerror(errno));
  }
  const char* refusal = nullptr;
  switch (ReadWidth(reader, width)) {
    case kWidthAbsent:
    case kWidthRead:
      break;
    case kWidthNoDigits:
      refusal = Refuse("%s: the level width is not a number FAILED", kSettingsFileName);
      break;
    case kWidthTooLarge:
      refusal = Refuse("%s: the level width does not fit in 32 bits FAILED", kSettingsFileName);
      break;
  }
  if (refusal == nullptr && (width < kMinLevelWidth || width > kMaxLevelWidth)) {
    refusal = Refuse("%s: level width %d is outside %d to %d FAILED", kSettingsFileName, static_cast<int>(width),
                     static_cast<int>(kMinLevelWidth), static_cast<int>(kMaxLevelWidth));
  }
  if (refusal == nullptr) {
    switch (ReadName(reader, name)) {
      case kNameRead:
        break;
      case kNameTooLong:
        refusal =
            Refuse("%s: the level file name is longer than %d characters FAILED", kSettingsFileName, kMaxNameLength);
        break;
      case kNameHasZero:
        refusal = Refuse("%s: the level file name holds a zero byte FAILED", kSettingsFileName);
        break;
    }
  }
  // A read error looks like the end of the file; taking it for one would
  // save the level under the default name.
  if (refusal == nullptr && reader.file != nullptr && std::ferror(reader.file)) {
    refusal = Refuse("%s: cannot be read (%s) FAILED", kSettingsFileName, std::strerror(errno));
  }
  if (reader.file != nullptr) std::fclose(reader.file);
  return refusal;
}

// Only a level file that does not exist is an empty level: one that can't
// be read would be saved over at exit.
const char* ReadLevelFile(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    if (errno == ENOENT) return nullptr;
    return Refuse("%s: cannot be opened (%s) FAILED", name, std::strerror(errno));
  }
  tileMap.ReadFrom(file);
  int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (readError != 0) return Refuse("%s: cannot be read (%s) FAILED", name, std::strerror(readError));
  return nullptr;
}

// A level file that is a symbolic link is saved at the end of its chain, so
// the link stays a link.
bool FollowLinks(std::string& path, std::string& reason) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      reason = std::string("cannot read its symbolic link (") + std::strerror(errno) + ")";
      return false;
    }
    target.resize(static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (target[0] == '/' || slash == std::string::npos) {
      path = target;
    } else {
      path = path.substr(0, slash + 1) + target;
    }
  }
  reason = "too many levels of symbolic links";
  return false;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ErrnoText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// Writes the tile map to a new file made from the mkstemp pattern, flushed
// to disk. On success the file is closed and its name is in pattern.
bool WriteNewFile(std::string& pattern, mode_t mode, std::string& reason) {
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    reason = ErrnoText("cannot create a temporary file");
    return false;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    reason = ErrnoText("cannot write the temporary file");
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  tileMap.WriteTo(stream);
  bool ok = true;
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    reason = ErrnoText("cannot write the temporary file");
    ok = false;
  } else if (fchmod(fd, mode) != 0) {
    reason = ErrnoText("cannot set the permissions of the temporary file");
    ok = false;
  } else if (fsync(fd) != 0) {
    reason = ErrnoText("cannot flush the temporary file to disk");
    ok = false;
  }
  if (std::fclose(stream) != 0 && ok) {
    reason = ErrnoText("cannot write the temporary file");
    ok = false;
  }
  if (!ok) unlink(pattern.c_str());
  return ok;
}

bool ReplaceLevelFile(const char* name, std::string& reason) {
  std::string path = name;
  if (!FollowLinks(path, reason)) return false;
  mode_t mode;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  std::string directory = DirectoryOf(path);
  std::string temporary = directory + "/.quillmoor-save-XXXXXX";
  if (!WriteNewFile(temporary, mode, reason)) return false;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    reason = ErrnoText("cannot replace the level file");
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the level is already safe either way.
  int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (directoryFd >= 0) {
    fsync(directoryFd);
    close(directoryFd);
  }
  return true;
}

}  // namespace

const char* LoadLevel() {
  levelSettings.levelFileName[0] = 0;
  int32_t width = levelSettings.width;
  char name[kLevelFileNameSize] = {};
  if (const char* refusal = ReadSettings(width, name)) return refusal;
  levelSettings.width = width;
  tileMap.Allocate(width);
  if (tileMap.cells == nullptr) {
    return Refuse("tile map: cannot allocate %d x %d cells FAILED", static_cast<int>(width), kLevelRows);
  }
  // Without a name the level is the default file. Starting empty over an
  // existing one would replace the user's level at exit.
  if (name[0] == 0) std::strcpy(name, kDefaultLevelFileName);
  if (const char* refusal = ReadLevelFile(name)) return refusal;
  // Set only now: an empty name after a refusal means nothing is saved.
  std::memcpy(levelSettings.levelFileName, name, sizeof name);
  return nullptr;
}

const char* SaveLevel() {
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) return nullptr;
  std::string reason;
  if (ReplaceLevelFile(name, reason)) return nullptr;

  // The old level file is untouched; keep the edits somewhere the user can
  // find them.
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || directory[0] == 0) directory = "/tmp";
  std::string rescue = std::string(directory) + "/quillmoor-rescue-XXXXXX";
  std::string rescueReason;
  mode_t mask = umask(0);
  umask(mask);
  saveReport = std::string("Saving the level to \"") + name + "\" FAILED: " + reason + ".";
  if (WriteNewFile(rescue, 0666 & ~mask, rescueReason)) {
    saveReport += " The level is in \"" + rescue + "\" instead.";
  } else {
    saveReport += " Writing it to a rescue file in \"" + std::string(directory) + "\" failed too: " + rescueReason +
                  ". The edits are lost.";
  }
  return saveReport.c_str();
}

const char* ReadLevelSettings(int32_t& width, char (&name)[kLevelFileNameSize]) {
  width = LevelSettings{}.width;
  name[0] = 0;
  if (const char* refusal = ReadSettings(width, name)) return refusal;
  if (name[0] == 0) std::strcpy(name, kDefaultLevelFileName);
  return nullptr;
}
