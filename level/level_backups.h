// Keeping the file a save replaces: what it holds, whether it is still the
// file the editor loaded, and the copy made of it. Used by level_save.cpp;
// BackupNameFor and ReportPlannedBackup are declared in level_save.h.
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

// Remembers the level file as it was read at start-up (fd open on it, or
// -1 when there was none): its identity and, for a file no larger than the
// widest level, its bytes.
void RememberLoadedFile(int fd);

// Whether the level file now is another file, or other bytes, than the one
// remembered: a save must then keep it.
bool ChangedSinceLoaded();
// After a save: remembers the file it wrote, which a later save replaces
// without keeping it.
void RememberSavedFile();
