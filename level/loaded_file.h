// The level file as it was loaded: its identity and, for a file no larger
// than the widest level, its bytes, so that a save can tell whether another
// file, or other bytes, took its place since (and must then keep it).
#pragma once

#include <cstdint>
#include <vector>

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

// The level file, opened through its held folder (level/level_folders.h);
// -1 with errno when it can't be.
int OpenLevelFile();
// Reads size bytes of fd from its start into bytes; false when fewer come.
bool ReadWholeFile(int fd, int64_t size, std::vector<unsigned char>& bytes);
