// "length.txt" and the level file: read once at start-up, written once at
// shutdown.
#pragma once

#include <cstdint>

constexpr int32_t kMinLevelWidth = 19;
// 5453 x 12 + 1 = 65437 bytes, the largest level file the converter packs.
constexpr int32_t kMaxLevelWidth = 5453;
constexpr int kLevelFileNameSize = 80;

struct LevelSettings {
  int32_t width = 100;
  char levelFileName[kLevelFileNameSize] = {};
};

extern LevelSettings levelSettings;

// Reads "length.txt", sizes the tile map and loads the level file. Returns
// null, or the reason the level is refused: a text that ends in "FAILED".
// After a refusal levelFileName stays empty, so nothing is ever saved.
const char* LoadLevel();

// Reads "length.txt" as LoadLevel does, and nothing else: the width (100
// when the file gives none) and the level file name ("vmr.lvl" when it names
// none). Returns null, or the refusal LoadLevel would give.
const char* ReadLevelSettings(int32_t& width, char (&name)[kLevelFileNameSize]);

// Writes the tile map to the level file through a temporary file and a
// rename. Returns null on success (or when levelFileName is empty), else a
// report naming the level file, the reason and the rescue file that holds
// the level instead.
const char* SaveLevel();
