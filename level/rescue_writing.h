// What both forms of the crash rescue (crash_rescue_posix.cpp, crash_rescue_windows.cpp)
// do alike, async-signal-safe: no allocation, no stdio, only the buffers
// given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/safe_replace.h"

// The letters a rescue file's random name is made of.
constexpr char kRescueNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kRescueNameLetterCount = sizeof kRescueNameLetters - 1;

// A name to create exclusively: a fixed start and random letters at its end.
template <size_t kSize>
struct RescueName {
  char path[kSize];
  size_t length;
  size_t folderLength;  // for a rescue file, the folder's part of path
};

// Appends text to the line to (size bytes, kept ended by a zero) from at;
// returns the new end.
size_t AppendToLine(char* to, size_t at, size_t size, const char* text);
// The same for at most length bytes of text, in double quotes.
size_t AppendQuotedToLine(char* to, size_t at, size_t size, const char* text, size_t length);

// The crash's line on standard error, in line (size bytes), when the level
// was saved to path (at most pathLength bytes of it): the recovery copy,
// which the next start opens, or a rescue file. Returns its length.
size_t CrashSavedLine(char* line, size_t size, const char* what, const char* path, size_t pathLength,
                      bool recoveryCopy);
// The same when nothing could be written: the recovery copy tried (copyPath,
// null when there was none) and the folders of the rescue files tried.
size_t CrashLostLine(char* line, size_t size, const char* what, const char* copyPath, size_t copyLength,
                     const char* const* folders, const size_t* folderLengths, int folderCount);

// A new file at path in folder (HandlerFolderOf, or kNoHeldFolder), its
// random letters ending at length (changed while the name is taken),
// holding the level of cells as a level file, on disk, with mode (on POSIX
// systems), hidden or not (on Windows); chunk is the buffer its bytes go
// through. True with the file still open (and locked) in file, for the
// caller to commit or close; false leaves nothing behind.
bool WriteRescueLevelFile(const uint8_t* cells, int32_t width, intptr_t folder, char* path, size_t length,
                          unsigned mode, bool hidden, uint8_t* chunk, size_t chunkSize, HandlerFile& file);
