// The save's write of "length.txt" when the level's width changed during the
// session (columns inserted or deleted, or a recovery copy of another width
// opened): the file read at start (found in another case; for a link, the
// file at its end, inside the level folder), in its folder held from the
// load on, through the safe replace. Only the width's characters change
// (level/level_settings_writing.h); without a length.txt, "WIDTH NAME" and a
// line end is made. A level saved at the width it was loaded with leaves
// length.txt untouched. It is never a kit file other than length.txt, and
// never the level file.
#pragma once

#include <cstdint>
#include <string>

// After the level folders are held (level/level_folders.h), for editing:
// where length.txt is, held, and the width it gives.
void HoldSettingsFile(const char* levelFileName, int32_t loadedWidth);
void ReleaseSettingsFile();

// Why length.txt can't be replaced now, so that the width can't change
// ("length.txt is read-only"); empty when it can. Looked at through its
// folder, so a link or a file put there during the session counts.
std::string SettingsWidthProblem();

// Writes width into length.txt unless it already gives it. False with the
// reason when it can't; length.txt is then as it was.
bool SaveSettingsWidth(int32_t width, std::string& reason);
