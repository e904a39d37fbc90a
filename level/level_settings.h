// "length.txt": the level's width and the level file's name, read once at
// start-up by the editor and the level tool.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kMinLevelWidth = 19;
// 5453 x 12 + 1 = 65437 bytes, the largest level file the converter packs.
constexpr int32_t kMaxLevelWidth = 5453;
constexpr int kLevelFileNameSize = 80;

// Refusals are texts that end in "FAILED" within the 127 characters a
// message box shows.

// Reads "length.txt" (found in any case) as LoadLevel does, and nothing
// else: the width (100 when the file gives none) and the level file's name
// as it is found on disk in any case ("vmr.lvl" when the file names none).
// A UTF-8 byte-order mark is skipped; UTF-16 text is refused. Refuses names
// outside this folder, names in a folder that does not exist, names holding
// a line break and the kit's own files. Returns null, or the refusal
// LoadLevel would give; width and name are changed only on success.
const char* ReadLevelSettings(int32_t& width, char (&name)[kLevelFileNameSize]);

// Why length.txt may not name NAME as its level file, in the words the
// refusal at start-up uses ("must be inside this folder", "can't be used on
// Windows", "is one of the kit's own files"), or null when it may: for a
// writer of a new length.txt, which must never write one the editor refuses.
const char* LevelNameFault(const std::string& name);

// For notices that quote the width the last successful ReadLevelSettings
// gave: empty, or, when a leading 0 made it octal, the words that say so to
// put after the number (` ("040": a leading 0 means octal)`).
const std::string& OctalWidthNote();

// Whether the folder had no length.txt at the last successful
// ReadLevelSettings, so that its width and name were the defaults. (A
// "length.txt.txt" there instead is refused: Explorer shows it as
// length.txt.)
bool SettingsFileWasMissing();

// The name "length.txt" was found under by the last ReadLevelSettings (in
// any case, whether or not it exists), for a writer of the file.
const std::string& SettingsFileName();
