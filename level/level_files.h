// "length.txt" and the level file: read once at start-up, written once at
// shutdown (the save: level/level_save.h).
#pragma once

#include <cstdint>
#include <string>

#include "level/level_save.h"
#include "level/level_settings.h"
#include "level/level_targets.h"

struct LevelSettings {
  int32_t width = 100;
  char levelFileName[kLevelFileNameSize] = {};
};

extern LevelSettings levelSettings;

// Refusals are texts that end in "FAILED" within the 127 characters a
// message box shows; a name found in another case is noted on standard
// error.

// Fills the allocated tile map from the level file named name; a file that
// does not exist is an empty level. Returns null or the refusal.
const char* ReadLevelFile(const char* name);

// Reads "length.txt", sizes the tile map and loads the level file. Returns
// null, or the reason the level is refused. After a refusal levelFileName
// stays empty, so nothing is ever saved. On success levelFileName is the
// name found on disk, which the save writes back to and from which the
// names beside the level are made.
// For editing, the level is first locked against a second editor
// (level/level_lock.h).
enum LevelUse { kLevelForReading, kLevelForEditing };
const char* LoadLevel(LevelUse use = kLevelForReading);
