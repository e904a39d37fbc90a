// The recovery copy at start-up: a level file and a recovery copy of any
// content, either missing, the copy older or newer, with or without the
// records an exit leaves. Input: a flags byte (1: the level file exists, 2:
// the copy exists, 4: the copy is the newer, 8: "vmr.lvl.recovered.lvl" is
// taken already, 16: an exit's record names the copy and the level file, 32:
// that exit saved by the rule that always keeps a backup, 64: the record is
// for another level file, 128: a failed save's record is there too), a width
// byte (19 + byte % 8; 128: "vmr.lvl.bak" holds the level file already), a
// byte n, then n bytes of the level file and the rest for the copy.
// Properties, whatever the times: a copy is opened exactly when it is a level
// of a width from 19 to 5453 (w x 12 + 1 bytes, the last 0xFF), not the same
// bytes as the level file, and not an exit's level, and then the tile map
// holds it at its width (the message naming both widths when it is not this
// one); an exit's level (its record for these files, no failed save) is saved
// without a word: the level file then holds it, length.txt its width, the old
// level file is kept by the exit's rule unless a backup holds it already,
// and the copy is gone; a copy equal to the level file is deleted; any other
// copy is moved byte for byte to the first free "vmr.lvl.recovered[.N].lvl",
// a start-up notice names it, and the tile map is the level file's. No
// record is left.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/level_format.h"
#include "level/level_save.h"
#include "level/level_settings.h"
#include "level/recovery_copy.h"
#include "level/settings_save.h"
#include "level/startup_notices.h"
#include "level/tile_map.h"

namespace {

using fuzz::Require;

void SetAge(const char* name, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  Require(utimensat(AT_FDCWD, name, times, 0) == 0, "a fixture's time can be set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzz::EnterPrivateFolder();
  fuzz::ClearFolder();
  const bool levelExists = (data[0] & 1) != 0;
  const bool copyExists = (data[0] & 2) != 0;
  const bool copyNewer = (data[0] & 4) != 0;
  const bool nameTaken = (data[0] & 8) != 0;
  const bool exitRecord = (data[0] & 16) != 0;
  const BackupRule exitRule = (data[0] & 32) != 0 ? kBackupAlways : kBackupWhenNeeded;
  const bool recordForAnother = (data[0] & 64) != 0;
  const bool failedSave = (data[0] & 128) != 0;
  const int32_t width = 19 + data[1] % 8;
  const bool backupThere = levelExists && (data[1] & 128) != 0;
  const uint8_t* rest = data + 3;
  const size_t restSize = size - 3;
  const size_t levelSize = data[2] < restSize ? data[2] : restSize;
  const std::vector<uint8_t> level(rest, rest + levelSize);
  const std::vector<uint8_t> copy(rest + levelSize, rest + restSize);
  if (levelExists) {
    fuzz::WriteFile("vmr.lvl", level.data(), level.size());
    SetAge("vmr.lvl", 1000000);
  }
  if (copyExists) {
    fuzz::WriteFile(".vmr.lvl.recovery", copy.data(), copy.size());
    SetAge(".vmr.lvl.recovery", copyNewer ? 2000000 : 500000);
  }

  const std::vector<uint8_t> taken = {'x'};
  if (nameTaken) fuzz::WriteFile("vmr.lvl.recovered.lvl", taken.data(), taken.size());
  if (exitRecord) {
    std::vector<uint8_t> named = level;
    if (recordForAnother) named.push_back(0);
    const std::string record =
        ExitSaveRecord(copy.data(), copy.size(), levelExists || recordForAnother, named.data(), named.size(), exitRule);
    fuzz::WriteFile(".vmr.lvl.exit-save", reinterpret_cast<const uint8_t*>(record.data()), record.size());
  }
  const std::string reason = "cannot write the temporary file (No space left on device)\n";
  if (failedSave) {
    fuzz::WriteFile(".vmr.lvl.failed-save", reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  }
  if (backupThere) fuzz::WriteFile("vmr.lvl.bak", level.data(), level.size());
  const std::string settings = std::to_string(width) + " vmr.lvl\n";
  fuzz::WriteFile("length.txt", reinterpret_cast<const uint8_t*>(settings.data()), settings.size());
  ClearStartupNotices();

  levelSettings.width = width;
  std::snprintf(levelSettings.levelFileName, sizeof levelSettings.levelFileName, "vmr.lvl");
  tileMap.Allocate(width, kMaxLevelWidth);
  Require(HoldLevelFolders("vmr.lvl").empty(), "the level's folders are held");
  Require(ReadLevelFile("vmr.lvl") == nullptr, "a plain level file is read");
  HoldSettingsFile("vmr.lvl", width);
  const std::vector<uint8_t> loaded(tileMap.cells, tileMap.cells + tileMap.cellCount);
  const char* text = OpenRecoveryCopy("vmr.lvl");

  const int32_t copyWidth =
      copyExists ? WellFormedLevelWidth(static_cast<int64_t>(copy.size()), copy.empty() ? -1 : copy.back()) : 0;
  const bool wellFormed = copyWidth != 0;
  const bool same = levelExists && copyExists && level == copy;
  const bool finished = copyExists && wellFormed && !same && exitRecord && !recordForAnother && !failedSave;
  const bool opened = copyExists && wellFormed && !same && !finished;
  const bool movedAside = copyExists && !wellFormed && !same;
  const char* movedTo = nameTaken ? "vmr.lvl.recovered.1.lvl" : "vmr.lvl.recovered.lvl";
  Require((text != nullptr) == opened, "the copy is opened exactly when it should be");
  Require(RecoveryCopyWasOpened() == opened, "the opened flag tells");
  std::vector<uint8_t> after;
  if (finished) {
    Require(tileMap.width == copyWidth && levelSettings.width == copyWidth, "the level takes the exit's width");
    for (int32_t column = 0; column < copyWidth; ++column) {
      for (int32_t row = 0; row < kLevelRows; ++row) {
        Require(tileMap.GetCell(column, row) == copy[column * kLevelRows + row], "the tile map holds the exit's level");
      }
    }
    Require(fuzz::ReadFile("vmr.lvl", after) && after == copy, "the exit's save is finished");
    Require(fuzz::ReadFile("length.txt", after) &&
                std::string(after.begin(), after.end()) == std::to_string(copyWidth) + " vmr.lvl\n",
            "length.txt gives the exit's width");
    const int64_t oldColumns = levelExists ? LevelColumnsOfSize(static_cast<int64_t>(level.size())) : -1;
    const bool oldIsNarrowLevel = oldColumns >= 0 && oldColumns <= copyWidth && level.back() == kLevelEndByte;
    const bool keep = levelExists && !level.empty() && (exitRule == kBackupAlways || !oldIsNarrowLevel);
    if (backupThere) {
      Require(!fuzz::ReadFile("vmr.lvl.1.bak", after), "a level file kept already is not kept twice");
    } else {
      Require(fuzz::ReadFile("vmr.lvl.bak", after) == keep, "the old level file is kept by the exit's rule");
    }
    if (keep) Require(fuzz::ReadFile("vmr.lvl.bak", after) && after == level, "the backup holds the old level file");
  }
  if (opened) {
    Require(std::strstr(text, "\".vmr.lvl.recovery\"") != nullptr && std::strstr(text, "\"vmr.lvl\"") != nullptr,
            "the message names both files");
    Require(tileMap.width == copyWidth && levelSettings.width == copyWidth, "the level takes the copy's width");
    const std::string widths =
        "It is " + std::to_string(copyWidth) + " columns wide, and length.txt gives " + std::to_string(width) + ":";
    Require((std::strstr(text, widths.c_str()) != nullptr) == (copyWidth != width),
            "the message names both widths exactly when they differ");
    Require((std::strstr(text, "The last save of \"vmr.lvl\" failed: cannot write the temporary file") != nullptr) ==
                failedSave,
            "the message says the last save failed exactly when it did");
    for (int32_t column = 0; column < copyWidth; ++column) {
      for (int32_t row = 0; row < kLevelRows; ++row) {
        Require(tileMap.GetCell(column, row) == copy[column * kLevelRows + row], "the tile map holds the copy");
      }
    }
  } else if (!finished) {
    Require(std::memcmp(tileMap.cells, loaded.data(), loaded.size()) == 0, "the tile map holds the level file");
  }
  std::vector<uint8_t> record;
  Require(!fuzz::ReadFile(".vmr.lvl.exit-save", record), "no exit's record is left");
  Require(!fuzz::ReadFile(".vmr.lvl.failed-save", record), "no failed save's record is left");
  const bool copyLeft = fuzz::ReadFile(".vmr.lvl.recovery", after);
  if (same || finished) {
    Require(!copyLeft, "a copy equal to the level file, or saved, is deleted");
  } else if (movedAside) {
    Require(!copyLeft, "a copy that is not this level is moved out of the way");
    Require(fuzz::ReadFile(movedTo, after) && after == copy, "the copy is moved aside byte for byte");
    Require(StartupNotices().find(movedTo) != std::string::npos, "a notice says where the copy went");
  } else if (copyExists) {
    Require(copyLeft && after == copy, "the copy opened is left byte for byte");
  }
  if (!movedAside) Require(StartupNotices().empty(), "no notice unless the copy was moved");
  if (nameTaken) Require(fuzz::ReadFile("vmr.lvl.recovered.lvl", after) && after == taken, "a taken name is kept");
  if (levelExists && !finished) {
    Require(fuzz::ReadFile("vmr.lvl", after) && after == level, "the level file is untouched");
  }
  return 0;
}
