#include "level/level_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_targets.h"
#include "platform/ascii.h"
#include "platform/c_integer.h"
#include "platform/file_system.h"
#include "platform/system_text.h"

namespace {

constexpr char kSettingsFileName[] = "length.txt";
constexpr char kDefaultLevelFileName[] = "vmr.lvl";
constexpr int kMaxNameLength = kLevelFileNameSize - 1;

std::string settingsReport;
std::string octalWidthNote;
bool settingsMissing = false;
std::string settingsFileFound = kSettingsFileName;

const char* Refuse(const std::string& text) {
  settingsReport = text;
  return settingsReport.c_str();
}

// "0x" followed by no hex digit is the number 0 followed by "x...", and the
// first bytes may start a byte-order mark or not, so the reader must be able
// to give back three bytes.
struct SettingsReader {
  std::FILE* file = nullptr;
  int pushed[3] = {};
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

// A C integer constant (platform/c_integer.h); "0x" without a hex digit is
// the number 0 followed by "x...". The byte that ends the number is left
// unread. The bytes of the number are left in reader.recorded, and its base
// in base.
WidthResult ReadWidth(SettingsReader& reader, int32_t& width, int& base) {
  int c = SkipBlanks(reader);
  if (c == EOF) return kWidthAbsent;
  reader.recording = true;
  reader.recorded = static_cast<char>(c);
  CInteger number;
  CIntegerResult result = ReadCInteger(
      c, [&reader] { return NextByte(reader); }, number);
  PushBack(reader, number.ending);
  base = number.base;
  switch (result) {
    case kIntegerBareHexPrefix:
      // A lone 0, which says nothing of a base.
      PushBack(reader, number.hexMark);
      base = 10;
      width = 0;
      return kWidthRead;
    case kIntegerNoDigits:
      return kWidthNoDigits;
    case kIntegerTooLarge:
      return kWidthTooLarge;
    case kIntegerRead:
      break;
  }
  width = static_cast<int32_t>(number.negative ? -number.magnitude : number.magnitude);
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
  return Refuse(text);
}

const char* RefuseWidth(const std::string& settingsName, int32_t width, int base, const std::string& word) {
  char range[96];
  std::snprintf(range, sizeof range, "level width %d is outside %d to %d FAILED", static_cast<int>(width),
                static_cast<int>(kMinLevelWidth), static_cast<int>(kMaxLevelWidth));
  // A plain decimal width needs no more than its value.
  if (word == std::to_string(width)) return Refuse(settingsName + ": " + range);
  std::string reading = " is read as " + std::to_string(width);
  if (base == 8) reading += " (a leading 0 means octal)";
  if (base == 16) reading += " (0x means hexadecimal)";
  return RefuseQuoting(settingsName + ": ", word, reading + ": " + range);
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
  if (!kWindowsFileNames) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr(":<>\"|?*", c) != nullptr) return true;
  }
  for (const std::string& part : PathParts(name)) {
    if (part == "..") continue;
    if (part.back() == '.' || part.back() == ' ' || IsDeviceName(part)) return true;
  }
  return false;
}

// Saving a level over the tile sheet or the settings would destroy them.
bool IsKitFile(const std::string& name) {
  std::vector<std::string> parts = PathParts(name);
  return parts.size() == 1 && KitFileRole(parts[0]) != nullptr;
}

// Notepad starts a UTF-8 file with a byte-order mark, which is skipped, and
// may save UTF-16, whose zero bytes would be read as no width or a name
// holding a zero. Without a mark, a zero byte beside a non-zero one among the
// first two is UTF-16 too: no length.txt of plain text starts that way.
bool StartsAsUtf16(SettingsReader& reader) {
  int first = NextByte(reader);
  int second = NextByte(reader);
  if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) return true;
  if (first != EOF && second != EOF && (first == 0) != (second == 0)) return true;
  if (first == 0xEF && second == 0xBB) {
    int third = NextByte(reader);
    if (third == 0xBF) return false;
    PushBack(reader, third);
  }
  PushBack(reader, second);
  PushBack(reader, first);
  return false;
}

// Explorer hides a known ending, so a length.txt saved by Notepad as
// "length.txt" may really be "length.txt.txt": its name in any case, or "".
std::string DoubledSettingsName() {
  const std::string doubled = std::string(kSettingsFileName) + ".txt";
  std::vector<std::string> names;
  if (!ListFolderAt("", names)) return "";
  for (const std::string& entryName : names) {
    if (EqualIgnoringAsciiCase(entryName, doubled) && !NamesAFolder(entryName.c_str())) return entryName;
  }
  return "";
}

// Reads "length.txt" into width and name; returns null or the refusal. A
// width that a leading 0 made octal leaves a note saying so in octalNote,
// and a missing file sets missing.
const char* ReadSettings(int32_t& width, char (&name)[kLevelFileNameSize], std::string& octalNote, bool& missing) {
  std::string settingsName;
  if (const char* refusal = ResolveFileName(kSettingsFileName, settingsName, " FAILED")) return Refuse(refusal);
  settingsFileFound = settingsName;
  SettingsReader reader;
  std::string notAFile;
  reader.file = OpenInputStream(settingsName.c_str(), notAFile);
  if (!notAFile.empty()) return Refuse(settingsName + " " + notAFile + " FAILED");
  if (reader.file == nullptr && errno != ENOENT) {
    return Refuse(settingsName + ": cannot be opened (" + std::strerror(errno) + ") FAILED");
  }
  missing = reader.file == nullptr;
  if (missing) {
    std::string doubled = DoubledSettingsName();
    if (!doubled.empty()) {
      return Refuse("length.txt is missing, but " + QuoteForMessage(doubled) +
                    " is there: rename it to length.txt FAILED\n\nWindows hides the ending \".txt\" of a name, so "
                    "Explorer shows that file as \"length.txt\"; to see the whole name, tick \"File name "
                    "extensions\" in Explorer's View menu.");
    }
  }
  if (reader.file != nullptr && StartsAsUtf16(reader)) {
    std::fclose(reader.file);
    return Refuse(settingsName + " is UTF-16 text; save it as plain text FAILED");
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
  // "040" is 32: a width that reads otherwise than it looks is quoted.
  if (refusal == nullptr && base == 8) {
    octalNote = " (" + QuoteForMessage(reader.recorded) + ": a leading 0 means octal)";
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
        refusal = Refuse(settingsName + ": the level file name holds a zero byte FAILED");
        break;
    }
  }
  // Notepad's "ANSI" (and an old editor's) text on Windows: the name as the
  // user wrote it is the letters of the ANSI code page, kept in UTF-8 as
  // every name inside the kit. Elsewhere, and for UTF-8, it stays as read.
  if (refusal == nullptr) {
    const std::string asWritten = UserTextAsUtf8(name);
    if (asWritten.size() > static_cast<size_t>(kMaxNameLength)) {
      refusal = RefuseQuoting(
          settingsName + ": the level file name is longer than " + std::to_string(kMaxNameLength) + " characters: ",
          asWritten, " FAILED");
    } else {
      std::memcpy(name, asWritten.c_str(), asWritten.size() + 1);
    }
  }
  // A second line ("100 other.lvl") would otherwise become part of the name.
  if (refusal == nullptr && std::strpbrk(name, "\r\n") != nullptr) {
    refusal = RefuseQuoting(settingsName + ": the level file name holds a line break (one name, on one line): ", name,
                            " FAILED");
  }
  // A read error looks like the end of the file; taking it for one would
  // save the level under the default name.
  if (refusal == nullptr && reader.file != nullptr && std::ferror(reader.file)) {
    refusal = Refuse(settingsName + ": cannot be read (" + std::strerror(errno) + ") FAILED");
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

}  // namespace

const char* LevelNameFault(const std::string& name) {
  if (IsOutsideThisFolder(name)) return "must be inside this folder";
  if (IsUnusableOnWindows(name)) return "can't be used on Windows";
  if (IsKitFile(name)) return "is one of the kit's own files";
  return nullptr;
}

const char* ReadLevelSettings(int32_t& width, char (&name)[kLevelFileNameSize]) {
  int32_t widthRead = LevelSettings{}.width;
  char given[kLevelFileNameSize] = {};
  std::string octalNote;
  bool missing = false;
  if (const char* refusal = ReadSettings(widthRead, given, octalNote, missing)) return refusal;
  // Without a name the level is the default file. Starting empty over an
  // existing one would replace the user's level at exit.
  if (given[0] == 0) std::strcpy(given, kDefaultLevelFileName);
  std::string found;
  if (const char* refusal = ResolveFileName(given, found, " FAILED")) return Refuse(refusal);
  // Only the case differs, so the name found has the same length.
  if (found.size() >= sizeof name) return Refuse(ShowForMessage(given) + ": the name found is too long FAILED");
  // A save into a folder that is not there fails only at exit, and no
  // recovery copy could be kept meanwhile.
  std::string folder = FolderOfPath(found);
  EntryInfo info;
  if (!ReadEntryFollowed(folder.c_str(), info)) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return Refuse("length.txt: the folder " + QuoteForMessage(folder) + " of " + QuoteForMessage(found) +
                    " does not exist FAILED");
    }
  } else if (!info.folder) {
    return Refuse("length.txt: " + QuoteForMessage(folder) + " of " + QuoteForMessage(found) +
                  " is not a folder FAILED");
  }
  width = widthRead;
  octalWidthNote = octalNote;
  settingsMissing = missing;
  std::memcpy(name, found.c_str(), found.size() + 1);
  return nullptr;
}

const std::string& OctalWidthNote() { return octalWidthNote; }

bool SettingsFileWasMissing() { return settingsMissing; }
const std::string& SettingsFileName() { return settingsFileFound; }
