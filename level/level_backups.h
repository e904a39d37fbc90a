// Keeping the file a save replaces: what it holds and the copy made of it.
// Whether it is still the file the editor loaded is level/loaded_file.h's.
#pragma once

#include <cstdint>
#include <string>

// What the file that a save would replace holds, as far as keeping it goes.
struct OldFile {
  bool regular = false;  // a plain file is there
  int64_t size = 0;
  int32_t levelWidth = -1;  // the width of the level it is (LevelColumnsOfSize, the last byte the end byte), else -1
  int error = 0;            // why it could not be examined
};

// The level file in its held folder (level/level_folders.h), not followed
// if it has become a link.
OldFile ExamineOldFile();

// Whether the save must keep the old file: a file that is not empty and is
// not a level of at most width, or any file that is not empty when always.
bool NeedsBackup(const OldFile& old, int32_t width, bool always);

// Whether one of the backup names (NAME.bak, NAME.1.bak to NAME.99.bak)
// holds the level file byte for byte already.
bool LevelFileHasABackup();

// The temporary name of a backup being copied, after ".NAME".
constexpr char kBackupTemporaryEnding[] = ".bak-XXXXXX";

// Copies the level file byte for byte under a hidden temporary name beside
// it, flushed to disk, then gives the copy the first free backup name
// without replacing anything, so a backup name never holds half a copy.
// Where the file system can't do that, the backup name is created
// exclusively and written in place. The name taken, as messages show it, is
// left in backup.
bool KeepBackup(std::string& backup, std::string& reason);

// The name the backup of the held level file would get now: beside it,
// NAME.bak, else the first free of NAME.1.bak to NAME.99.bak; empty when all
// are taken or no level folders are held.
std::string BackupName();
