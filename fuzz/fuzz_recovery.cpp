// The recovery copy at start-up: a level file and a recovery copy of any
// content, either missing, the copy older or newer. Input: a flags byte (1:
// the level file exists, 2: the copy exists, 4: the copy is the newer, 8:
// "vmr.lvl.recovered.lvl" is taken already), a width byte (19 + byte % 8), a
// byte n, then n bytes of the level file and the rest for the copy.
// Properties, whatever the times: a copy is opened exactly when it is a level
// of a width from 19 to 5453 (w x 12 + 1 bytes, the last 0xFF) and not the
// same bytes as the level file, and then the tile map holds it at its width
// (the message naming both widths when it is not this one); a copy equal to
// the level file is deleted; any other copy is moved byte for byte to the
// first free "vmr.lvl.recovered[.N].lvl", a start-up notice names it, and
// the tile map is the level file's.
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
#include "level/level_settings.h"
#include "level/recovery_copy.h"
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
  const int32_t width = 19 + data[1] % 8;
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
  ClearStartupNotices();

  levelSettings.width = width;
  tileMap.Allocate(width, kMaxLevelWidth);
  Require(HoldLevelFolders("vmr.lvl").empty(), "the level's folders are held");
  Require(ReadLevelFile("vmr.lvl") == nullptr, "a plain level file is read");
  const std::vector<uint8_t> loaded(tileMap.cells, tileMap.cells + tileMap.cellCount);
  const char* text = OpenRecoveryCopy("vmr.lvl");

  const int32_t copyWidth =
      copyExists ? WellFormedLevelWidth(static_cast<int64_t>(copy.size()), copy.empty() ? -1 : copy.back()) : 0;
  const bool wellFormed = copyWidth != 0;
  const bool same = levelExists && copyExists && level == copy;
  const bool opened = copyExists && wellFormed && !same;
  const bool movedAside = copyExists && !wellFormed && !same;
  const char* movedTo = nameTaken ? "vmr.lvl.recovered.1.lvl" : "vmr.lvl.recovered.lvl";
  Require((text != nullptr) == opened, "the copy is opened exactly when it should be");
  Require(RecoveryCopyWasOpened() == opened, "the opened flag tells");
  if (opened) {
    Require(std::strstr(text, "\".vmr.lvl.recovery\"") != nullptr && std::strstr(text, "\"vmr.lvl\"") != nullptr,
            "the message names both files");
    Require(tileMap.width == copyWidth && levelSettings.width == copyWidth, "the level takes the copy's width");
    const std::string widths =
        "It is " + std::to_string(copyWidth) + " columns wide, and length.txt gives " + std::to_string(width) + ":";
    Require((std::strstr(text, widths.c_str()) != nullptr) == (copyWidth != width),
            "the message names both widths exactly when they differ");
    for (int32_t column = 0; column < copyWidth; ++column) {
      for (int32_t row = 0; row < kLevelRows; ++row) {
        Require(tileMap.GetCell(column, row) == copy[column * kLevelRows + row], "the tile map holds the copy");
      }
    }
  } else {
    Require(std::memcmp(tileMap.cells, loaded.data(), loaded.size()) == 0, "the tile map holds the level file");
  }
  std::vector<uint8_t> after;
  const bool copyLeft = fuzz::ReadFile(".vmr.lvl.recovery", after);
  if (same) {
    Require(!copyLeft, "a copy equal to the level file is deleted");
  } else if (movedAside) {
    Require(!copyLeft, "a copy that is not this level is moved out of the way");
    Require(fuzz::ReadFile(movedTo, after) && after == copy, "the copy is moved aside byte for byte");
    Require(StartupNotices().find(movedTo) != std::string::npos, "a notice says where the copy went");
  } else if (copyExists) {
    Require(copyLeft && after == copy, "the copy opened is left byte for byte");
  }
  if (!movedAside) Require(StartupNotices().empty(), "no notice unless the copy was moved");
  if (nameTaken) Require(fuzz::ReadFile("vmr.lvl.recovered.lvl", after) && after == taken, "a taken name is kept");
  if (levelExists) {
    Require(fuzz::ReadFile("vmr.lvl", after) && after == level, "the level file is untouched");
  }
  return 0;
}
