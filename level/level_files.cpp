#include "level/level_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_lock.h"
#include "level/level_targets.h"
#include "level/recovery_copy.h"
#include "level/tile_map.h"
#include "platform/file_system.h"

LevelSettings levelSettings;

namespace {

constexpr char kSettingsFileName[] = "length.txt";
constexpr char kDefaultLevelFileName[] = "vmr.lvl";
constexpr int kMaxNameLength = kLevelFileNameSize - 1;

char loadReport[256];
std::string saveReport;
std::string rescueFileName;
std::string keptChangedNotice;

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
  // While set, the bytes taken, for messages that quote what was read.
  bool recording = false;
  std::string recorded;
};

constexpr size_t kRecordLimit = 40;

int NextByte(SettingsReader& reader) {
  int c = EOF;
  if (reader.pushedCount > 0) {
    c = reader.pushed[--reader.pushedCount];
  } else if (reader.file != nullptr) {
    c = std::getc(reader.file);
  }
  if (reader.recording && c != EOF && reader.recorded.size() < kRecordLimit) reader.recorded += static_cast<char>(c);
  return c;
}

void PushBack(SettingsReader& reader, int c) {
  if (c == EOF) return;
  reader.pushed[reader.pushedCount++] = c;
  if (reader.recording && !reader.recorded.empty()) reader.recorded.pop_back();
}

int SkipBlanks(SettingsReader& reader) {
  int c = NextByte(reader);
  while (IsBlank(c)) c = NextByte(reader);
  return c;
}

enum WidthResult { kWidthAbsent, kWidthRead, kWidthNoDigits, kWidthTooLarge };

// An optional sign, then hexadecimal after 0x or 0X, octal after 0, else
// decimal; the byte that ends the number is left unread. The bytes of the
// number are left in reader.recorded, and its base in base.
WidthResult ReadWidth(SettingsReader& reader, int32_t& width, int& base) {
  int c = SkipBlanks(reader);
  if (c == EOF) return kWidthAbsent;
  reader.recording = true;
  reader.recorded = static_cast<char>(c);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = NextByte(reader);
  }
  base = 10;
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

// The rest of the word that the number began, for a message quoting it.
std::string WordRead(SettingsReader& reader) {
  for (int c = NextByte(reader); c != EOF && !IsBlank(c) && reader.recorded.size() < kRecordLimit;) {
    c = NextByte(reader);
  }
  if (!reader.recorded.empty() && IsBlank(static_cast<unsigned char>(reader.recorded.back()))) {
    reader.recorded.pop_back();
  }
  reader.recording = false;
  return reader.recorded;
}

// A refusal "PREFIX"QUOTED"SUFFIX" with the quote cut until the whole text
// fits a message box.
const char* RefuseQuoting(const std::string& prefix, const std::string& quoted, const std::string& suffix) {
  std::string text;
  for (size_t limit = 32;; limit -= 4) {
    text = prefix + QuoteForMessage(quoted, limit) + suffix;
    if (text.size() <= kMessageLimit || limit < 4) break;
  }
  return Refuse("%s", text.c_str());
}

const char* RefuseWidth(const std::string& settingsName, int32_t width, int base, const std::string& word) {
  char range[96];
  std::snprintf(range, sizeof range, "level width %d is outside %d to %d FAILED", static_cast<int>(width),
                static_cast<int>(kMinLevelWidth), static_cast<int>(kMaxLevelWidth));
  // A plain decimal width needs no more than its value.
  if (word == std::to_string(width)) return Refuse("%s: %s", settingsName.c_str(), range);
  std::string reading = " is read as " + std::to_string(width);
  if (base == 8) reading += " (a leading 0 means octal)";
  if (base == 16) reading += " (0x means hexadecimal)";
  return RefuseQuoting(settingsName + ": ", word, reading + ": " + range);
}

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The parts of a path between its separators, "." and empty ones left out.
std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

// A level pack from someone else must not make the editor replace a file
// outside the level folder. Packs go between systems, so Windows' ways out
// count on every system: "\" and "/" roots, "\\server" names, a drive
// ("C:\x", "C:x") and ".." between either separator.
bool IsOutsideThisFolder(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return true;
      part.clear();
    } else {
      part += name[i];
    }
  }
  return false;
}

#ifdef _WIN32
// Windows opens a device for these names, with any extension and in any case.
bool IsDeviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Names that Windows can't give a file of this folder, or gives another file
// than the one named: a device, a stream after ':', a final dot or blank
// (dropped by Windows), a control byte or a character Windows keeps for
// patterns and redirections.
bool IsUnusableOnWindows(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr(":<>\"|?*", c) != nullptr) return true;
  }
  for (const std::string& part : PathParts(name)) {
    if (part == "..") continue;
    if (part.back() == '.' || part.back() == ' ' || IsDeviceName(part)) return true;
  }
  return false;
}
#else
bool IsUnusableOnWindows(const std::string&) { return false; }
#endif

// Saving a level over the tile sheet or the settings would destroy them.
bool IsKitFile(const std::string& name) {
  std::vector<std::string> parts = PathParts(name);
  return parts.size() == 1 && KitFileRole(parts[0]) != nullptr;
}

// Reads "length.txt" into width and name; returns null or the refusal.
const char* ReadSettings(int32_t& width, char (&name)[kLevelFileNameSize]) {
  std::string settingsName;
  if (const char* refusal = ResolveFileName(kSettingsFileName, settingsName, " FAILED")) return Refuse("%s", refusal);
  const char* shownSettings = settingsName.c_str();
  SettingsReader reader;
  std::string notAFile;
  reader.file = OpenInputStream(settingsName.c_str(), notAFile);
  if (!notAFile.empty()) return Refuse("%s %s FAILED", shownSettings, notAFile.c_str());
  if (reader.file == nullptr && errno != ENOENT) {
    return Refuse("%s: cannot be opened (%s) FAILED", shownSettings, std::strerror(errno));
  }
  const char* refusal = nullptr;
  int base = 10;
  switch (ReadWidth(reader, width, base)) {
    case kWidthAbsent:
    case kWidthRead:
      break;
    case kWidthNoDigits:
      refusal = RefuseQuoting(settingsName + ": the level width is not a number: ", WordRead(reader), " FAILED");
      break;
    case kWidthTooLarge:
      refusal = RefuseQuoting(settingsName + ": the level width ", WordRead(reader), " does not fit in 32 bits FAILED");
      break;
  }
  if (refusal == nullptr && (width < kMinLevelWidth || width > kMaxLevelWidth)) {
    refusal = RefuseWidth(settingsName, width, base, WordRead(reader));
  }
  reader.recording = false;
  if (refusal == nullptr) {
    switch (ReadName(reader, name)) {
      case kNameRead:
        break;
      case kNameTooLong:
        refusal = RefuseQuoting(
            settingsName + ": the level file name is longer than " + std::to_string(kMaxNameLength) + " characters: ",
            std::string(name, kMaxNameLength), " FAILED");
        break;
      case kNameHasZero:
        refusal = Refuse("%s: the level file name holds a zero byte FAILED", shownSettings);
        break;
    }
  }
  // A read error looks like the end of the file; taking it for one would
  // save the level under the default name.
  if (refusal == nullptr && reader.file != nullptr && std::ferror(reader.file)) {
    refusal = Refuse("%s: cannot be read (%s) FAILED", shownSettings, std::strerror(errno));
  }
  if (refusal == nullptr && IsOutsideThisFolder(name)) {
    refusal = RefuseQuoting(settingsName + ": the level file must be inside this folder: ", name, " FAILED");
  }
  if (refusal == nullptr && IsUnusableOnWindows(name)) {
    refusal = RefuseQuoting(settingsName + ": the level file name can't be used on Windows: ", name, " FAILED");
  }
  if (refusal == nullptr && IsKitFile(name)) {
    refusal = RefuseQuoting(settingsName + ": ", name, " is one of the kit's own files, not a level file FAILED");
  }
  if (reader.file != nullptr) std::fclose(reader.file);
  return refusal;
}

// A level file that is a symbolic link is saved at the end of its chain, so
// the link stays a link.
size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string ErrnoText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// Writes the tile map to a new file made from the mkstemp pattern, flushed
// to disk. On success the file is closed and its name is in pattern.
bool WriteNewFile(std::string& pattern, unsigned mode, std::string& reason) {
  int fd = CreateTemporaryFile(pattern);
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
  } else if (!SetFileMode(fd, mode)) {
    reason = ErrnoText("cannot set the permissions of the temporary file");
    ok = false;
  } else if (!FlushFileToDisk(fd)) {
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

void SyncDirectory(const std::string& directory) { FlushFolder(directory); }

bool ReplaceLevelFile(const char* name, BackupRule rule, std::string& reason) {
  // Files change during a session: what the links lead to is checked again.
  LevelTarget target = CheckLevelTarget(name);
  if (!target.problem.empty()) {
    reason = target.problem;
    return false;
  }
  std::string path = target.path;
  std::string directory = DirectoryOf(path);
  // Decided on the bytes on disk now, not as they were at start-up.
  OldFile old = ExamineOldFile(path);
  if (old.error != 0) {
    errno = old.error;
    reason = ErrnoText("cannot read the level file to keep a backup");
    return false;
  }
  // Another file put in its place, or other bytes written into it, are
  // someone's work too.
  bool changed = ChangedSinceLoaded(path);
  if (NeedsBackup(old, tileMap.width, rule == kBackupAlways || changed)) {
    std::string backup;
    if (!KeepBackup(path, backup, reason)) return false;
    SyncDirectory(directory);
    if (changed) {
      keptChangedNotice = ShowForMessage(name) + " was changed on disk during the session; that version is kept as " +
                          ShowForMessage(backup) + ".";
    }
  }
  unsigned mode = DefaultFileMode();
  struct stat info;
  if (stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
  std::string temporary = JoinPath(directory, ".quillmoor-save-XXXXXX");
  if (!WriteNewFile(temporary, mode, reason)) return false;
  if (!ReplaceFileWith(temporary.c_str(), path.c_str())) {
    reason = ErrnoText("cannot replace the level file");
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the level is already safe either way.
  SyncDirectory(directory);
  // A later save replaces what this one wrote without keeping it.
  int saved = OpenWithoutWaiting(path.c_str());
  RememberLoadedFile(saved);
  if (saved >= 0) close(saved);
  return true;
}

}  // namespace

const char* ReadLevelSettings(int32_t& width, char (&name)[kLevelFileNameSize]) {
  int32_t widthRead = LevelSettings{}.width;
  char given[kLevelFileNameSize] = {};
  if (const char* refusal = ReadSettings(widthRead, given)) return refusal;
  // Without a name the level is the default file. Starting empty over an
  // existing one would replace the user's level at exit.
  if (given[0] == 0) std::strcpy(given, kDefaultLevelFileName);
  std::string found;
  if (const char* refusal = ResolveFileName(given, found, " FAILED")) return Refuse("%s", refusal);
  // Only the case differs, so the name found has the same length.
  if (found.size() >= sizeof name)
    return Refuse("%s: the name found is too long FAILED", ShowForMessage(given).c_str());
  width = widthRead;
  std::memcpy(name, found.c_str(), found.size() + 1);
  return nullptr;
}

// Only a level file that does not exist is an empty level: one that can't
// be read would be saved over at exit.
const char* ReadLevelFile(const char* name) {
  std::string shown = ShowForMessage(name);
  std::string notAFile;
  std::FILE* file = OpenInputStream(name, notAFile);
  if (!notAFile.empty()) return Refuse("%s %s FAILED", shown.c_str(), notAFile.c_str());
  if (file == nullptr) {
    if (NamesAFolder(name)) return Refuse("%s: cannot be read (%s) FAILED", shown.c_str(), std::strerror(EISDIR));
    if (errno == ENOENT) {
      RememberLoadedFile(-1);
      return nullptr;
    }
    return Refuse("%s: cannot be opened (%s) FAILED", shown.c_str(), std::strerror(errno));
  }
  RememberLoadedFile(fileno(file));
  tileMap.ReadFrom(file);
  int readError = std::ferror(file) ? errno : 0;
  struct stat info;
  int64_t size = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
  std::fclose(file);
  if (readError != 0) return Refuse("%s: cannot be read (%s) FAILED", shown.c_str(), std::strerror(readError));
  // A narrower level's end byte is not a cell: the new columns start empty.
  if (size > 0 && size % kLevelRows == 1 && (size - 1) / kLevelRows < tileMap.width) {
    int32_t endColumn = static_cast<int32_t>((size - 1) / kLevelRows);
    if (tileMap.GetCell(endColumn, 0) == 0xFF) tileMap.SetCell(endColumn, 0, 0);
  }
  return nullptr;
}

const char* LoadLevel(LevelUse use) {
  levelSettings.levelFileName[0] = 0;
  int32_t width = 0;
  char name[kLevelFileNameSize] = {};
  if (const char* refusal = ReadLevelSettings(width, name)) return refusal;
  levelSettings.width = width;
  tileMap.Allocate(width);
  if (tileMap.cells == nullptr) {
    return Refuse("tile map: cannot allocate %d x %d cells FAILED", static_cast<int>(width), kLevelRows);
  }
  // Nothing is read or written for a level the save may not write.
  if (use == kLevelForEditing) {
    LevelTarget target = CheckLevelTarget(name);
    if (!target.problem.empty()) {
      if (!target.detail.empty()) std::fprintf(stderr, "%s\n", target.detail.c_str());
      return Refuse("%s FAILED", target.problem.c_str());
    }
  }
  if (const char* refusal = ReadLevelFile(name)) return refusal;
  // The editor locks the level only once it is known to be readable, so a
  // refused start leaves no lock file; then reads it again under the lock,
  // as another editor may have saved over it in between.
  if (use == kLevelForEditing) {
    if (const char* refusal = LockLevelFile(name)) return refusal;
    std::memset(tileMap.cells, 0, static_cast<size_t>(tileMap.cellCount));
    if (const char* refusal = ReadLevelFile(name)) return refusal;
  }
  // Set only now: an empty name after a refusal means nothing is saved.
  std::memcpy(levelSettings.levelFileName, name, sizeof name);
  return nullptr;
}

const char* RescueFileName() { return rescueFileName.c_str(); }

const char* KeptChangedLevelNotice() { return keptChangedNotice.c_str(); }

const char* SaveLevel(BackupRule rule) {
  rescueFileName.clear();
  keptChangedNotice.clear();
  const char* name = levelSettings.levelFileName;
  if (name[0] == 0) return nullptr;
  std::string reason;
  if (ReplaceLevelFile(name, rule, reason)) return nullptr;

  // The old level file is untouched; keep the edits somewhere the user can
  // find them: beside the level in its recovery copy, which the next start
  // offers, else in a rescue file in a temporary folder.
  saveReport = "Saving the level to " + QuoteForMessage(name) + " FAILED: " + reason + ".";
  std::string copy, rescueReason, tried;
  if (KeepLevelInRecoveryCopy(copy, rescueReason)) {
    rescueFileName = copy;
    saveReport += " The level is in \"" + copy + "\" instead.";
    return saveReport.c_str();
  }
  if (!copy.empty()) tried = "\"" + copy + "\" and to a rescue file in ";
  const std::vector<std::string> folders = TemporaryFolders();
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string rescue = JoinPath(folders[i], "quillmoor-rescue-XXXXXX");
    if (WriteNewFile(rescue, DefaultFileMode(), rescueReason)) {
      rescueFileName = rescue;
      saveReport += " The level is in \"" + rescue + "\" instead.";
      return saveReport.c_str();
    }
    tried += (i == 0 ? "\"" : " or \"") + folders[i] + "\"";
  }
  if (copy.empty()) tried = "a rescue file in " + tried;
  saveReport += " Writing it to " + tried + " failed too: " + rescueReason + ". The edits are lost.";
  return saveReport.c_str();
}
