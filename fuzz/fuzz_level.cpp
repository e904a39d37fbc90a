// "length.txt" and the level file, through LoadLevel and SaveLevel in a
// private folder. Input: one byte n, n bytes of "length.txt", then the level
// file's bytes. Every '/' of "length.txt" becomes '_', so whatever name it
// gives lies in the private folder. Properties: the width and the name are
// what the C library's own number reader makes of the text after a UTF-8
// byte-order mark; a name never holds a line break; a refused level
// writes nothing and says why within 127 characters; a level that loads
// saves back to the same bytes (its first width x 12 bytes, padded with 0,
// a narrower level without its end byte, then 0xFF) and leaves no other
// file but the backup of a file it would not hold, byte for byte; and
// length.txt rewritten for another width (level/level_settings_writing.h)
// reads back as that width and the same name.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "level/level_files.h"
#include "level/level_format.h"
#include "level/level_settings_writing.h"
#include "level/tile_map.h"
#include "platform/ascii.h"

namespace {

using fuzz::Require;

struct Expected {
  bool numberRead;  // strtoll found a number that fits
  long long width;
  std::string name;  // as it must be used, the default one included
};

Expected ReadSettingsAsTheLibraryDoes(const std::string& settings) {
  Expected expected{false, 100, ""};
  const char* start = settings.c_str();
  if (settings.starts_with("\xEF\xBB\xBF")) start += 3;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(start, &end, 0);
  size_t at = 0;
  if (end != start && errno == 0) {
    expected.numberRead = true;
    expected.width = value;
  }
  at = static_cast<size_t>((expected.numberRead ? end : start) - settings.c_str());
  while (at < settings.size() && IsBlank(settings[at])) ++at;
  size_t last = settings.size();
  while (last > at && IsBlank(settings[last - 1])) --last;
  expected.name = settings.substr(at, last - at);
  if (expected.name.empty()) expected.name = "vmr.lvl";
  return expected;
}

void ResetLevel() {
  levelSettings = LevelSettings{};
  tileMap.Allocate(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string settings;
  std::vector<uint8_t> level;
  if (!fuzz::SplitInput(data, size, settings, level)) return 0;

  fuzz::ClearFolder();
  fuzz::WriteFile("length.txt", reinterpret_cast<const uint8_t*>(settings.data()), settings.size());
  ResetLevel();
  const char* refusal = LoadLevel();
  // The name comes out only once the level is taken; then the level file is
  // put under it and the level loaded again.
  std::string name = levelSettings.levelFileName;
  if (refusal == nullptr && name != "." && name != "..") {
    fuzz::WriteFile(name.c_str(), level.data(), level.size());
    ResetLevel();
    refusal = LoadLevel();
    Require(refusal == nullptr, "a level file that is there loads as well as a missing one");
  }

  Expected expected = ReadSettingsAsTheLibraryDoes(settings);
  if (refusal != nullptr) {
    size_t length = std::strlen(refusal);
    Require(length >= 6 && std::strcmp(refusal + length - 6, "FAILED") == 0, "a refusal ends in FAILED");
    Require(length <= 127, "a refusal fits a message box");
    Require(levelSettings.levelFileName[0] == '\0', "a refused level has no file name");
    Require(SaveLevel() == nullptr, "saving a refused level is no failure");
    std::vector<std::string> names = fuzz::FolderNames();
    Require(names.size() == 1 && names[0] == "length.txt", "a refused level writes nothing");
    return 0;
  }

  Require(settings.find('\0') == std::string::npos, "a zero byte is never taken");
  Require(levelSettings.width >= kMinLevelWidth && levelSettings.width <= kMaxLevelWidth, "width within the limits");
  Require(expected.numberRead ? levelSettings.width == expected.width : levelSettings.width == 100, "the width read");
  Require(name == expected.name, "the name read");
  Require(name.size() < kLevelFileNameSize, "the name fits");
  Require(name != "length.txt", "the settings are never the level");
  Require(name.find_first_of("\r\n") == std::string::npos, "a name never holds a line break");

  Require(SaveLevel() == nullptr, "the level saves");
  std::vector<uint8_t> saved;
  Require(fuzz::ReadFile(name.c_str(), saved), "the saved level is there");
  size_t cells = static_cast<size_t>(levelSettings.width) * kLevelRows;
  bool wellFormed = level.size() % kLevelRows == 1 && level.back() == kLevelEndByte;
  size_t taken = wellFormed && level.size() - 1 < cells ? level.size() - 1 : level.size();
  std::vector<uint8_t> want(level.begin(), level.begin() + std::min(cells, taken));
  want.resize(cells, 0);
  want.push_back(kLevelEndByte);
  Require(saved == want, "the level saves back to the same bytes");
  bool kept = !level.empty() && !(wellFormed && level.size() - 1 <= cells);
  std::vector<std::string> names = fuzz::FolderNames();
  Require(names.size() == (kept ? 3u : 2u), "no temporary file is left, and a backup only when needed");
  if (kept) {
    std::vector<uint8_t> backup;
    Require(fuzz::ReadFile((name + ".bak").c_str(), backup) && backup == level, "the backup holds the old file");
  }

  // The length.txt writer: another width written into these settings reads
  // back, with the same name.
  const int32_t other = levelSettings.width == kMaxLevelWidth ? kMinLevelWidth : levelSettings.width + 1;
  std::string rewritten;
  Require(EncodeSettingsWidth(settings, other, rewritten), "settings the editor takes have a width to change");
  fuzz::WriteFile("length.txt", reinterpret_cast<const uint8_t*>(rewritten.data()), rewritten.size());
  int32_t widthRead = 0;
  char nameRead[kLevelFileNameSize] = {};
  Require(ReadLevelSettings(widthRead, nameRead) == nullptr, "the settings written are taken");
  Require(widthRead == other && name == nameRead, "the width written reads back, with the same name");
  return 0;
}
