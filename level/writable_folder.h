// Whether the editor can write beside the level, asked once at start-up:
// in a folder it can't write (a kit unpacked under C:\Program Files, a
// read-only medium or mount) it could keep no recovery copy and no lock, and
// the save at the end would fail after the whole session's work.
#pragma once

// The name of the file made and removed, its last six letters made at
// random; a run killed in between leaves it for the next start to remove.
constexpr char kWriteCheckTemporaryName[] = ".quillmoor-write-XXXXXX";

// Makes a temporary file in the level file's folder as held
// (level/level_folders.h), where the lock, the copies and the saves go, and
// removes it again. Returns null, or the refusal, which names the folder and
// the reason and says the way out after a blank line.
const char* CheckLevelFolderWritable();
