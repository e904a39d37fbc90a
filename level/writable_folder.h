// Whether the editor can write beside the level, asked once at start-up:
// in a folder it can't write (a kit unpacked under C:\Program Files, a
// read-only medium or mount) it could keep no recovery copy and no lock, and
// the save at the end would fail after the whole session's work.
#pragma once

// Makes a temporary file beside the file the level is saved to (the end of
// its links) and removes it again. Returns null, or the refusal, which names
// the folder and the reason and says the way out after a blank line.
const char* CheckLevelFolderWritable(const char* levelFileName);
