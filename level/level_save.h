// The save of the level file: the targets are checked again, the old file is
// kept as a backup when it must be, the level goes through a safe replace,
// and a save that fails puts the level in the recovery copy or a rescue file.
#pragma once

#include <string>

// When the save keeps a copy of the file it replaces: only when that file is
// not empty and is not a level of at most the level's width (what the
// editor wrote, read at a smaller width, or nothing), or always, for
// example when the level was opened from another file than the one it
// replaces, or not at all, when a backup holds that file byte for byte
// already (the start finishing an exit save that kept one before it was
// ended). A file changed since it was loaded is kept by every rule.
enum BackupRule { kBackupWhenNeeded, kBackupAlways, kBackupKeptAlready };

// The temporary file a save writes before its rename.
constexpr char kSaveTemporaryName[] = ".quillmoor-save-XXXXXX";

// Writes the tile map to the level file through a temporary file and a
// rename, in the folder held for it since the load (level/level_folders.h),
// first copying the old file byte for byte to its backup name (and to disk)
// when the rule asks for it, or when the file is no longer the one loaded.
// What is at the level file's name is looked at again first, through the
// folder (a link made meanwhile is not followed). Returns null on success (or
// when levelFileName is empty), else a report naming the level file, the
// reason and the file that holds the level instead (the recovery copy, else a
// rescue file: level/rescue_files.h); the old file is then left as it was.
const char* SaveLevel(BackupRule rule = kBackupWhenNeeded);

// SaveLevel without its way out, for the start that finishes an exit save a
// kill ended (level/recovery_copy.h), whose level stays in the recovery copy
// should this fail: the same checks, length.txt's width, backup rule and
// safe replace. Returns null, or the reason.
const char* SaveLevelWithoutRescue(BackupRule rule);

// The write of SaveLevel alone, for a level that is kept elsewhere anyway
// (level-tool import-tmx, from a map file): the same checks, backup rule
// and safe replace of levelFileName by the tile map, but no recovery copy
// or rescue file when it fails. Returns null, or the reason.
const char* ReplaceLevel(const char* levelFileName, BackupRule rule = kBackupWhenNeeded);

// After SaveLevel or ReplaceLevel: the backup it kept of the file it
// replaced, or empty.
const char* KeptBackupName();

// After SaveLevel: when the file it replaced was not the one loaded at
// start-up (another file put in its place, or other bytes), the sentence
// saying where that version was kept; else empty.
const char* KeptChangedLevelNotice();

// After SaveLevel: when the level file's folder was moved (renamed, or put
// elsewhere) during the session, the sentence saying where it is now, which
// is where the save wrote; else empty.
const char* MovedFolderNotice();

// The rescue file the last failed save wrote, or empty.
const char* RescueFileName();
