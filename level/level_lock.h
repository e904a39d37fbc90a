// One editor per level. A second editor on the same level file (the same
// name, or the same file through a symbolic link) would load it too, and the
// last one to close would silently replace the other's work. The lock is an
// flock on a hidden file beside the level file's target, ".NAME.lock" (not on
// the level file, which every save replaces by another), made in the folder
// the run holds for the level (level/level_folders.h). It is never
// deleted: deleting it would let two editors lock two different files. The
// kernel drops the lock when the process ends, however it ends. Hard links
// to the same level are not seen.
#pragma once

#include <string>

// Takes the lock for the level file name, once the settings are read and
// before the level or its recovery copy is read. Returns null when the lock
// is held, or when no lock file can be made (a notice then says so on
// standard error and the editor goes on unlocked); else the refusal
// "NAME is open in another editor FAILED".
const char* LockLevelFile(const char* levelFileName);

// Whether this run holds the lock.
bool LevelLockHeld();
