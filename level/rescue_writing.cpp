/*
 * Puts together the crash's lines and writes the level out piece by piece, in buffers the caller
 * gives. The appends chain, one starting at the end the last returned, and a line that is full
 * just stops growing.
 */
#include "level/rescue_writing.h"

#include "level/level_format.h"
#include "platform/safe_replace.h"

// at has to be below size, as the closing zero is written even when nothing fits. With size 8 and
// at 5, two characters go to 5 and 6, the zero to 7, and 7 is returned.
size_t AppendToLine(char* to, size_t at, size_t size, const char* text) {
  while (*text != 0 && at + 1 < size) to[at++] = *text++;
  to[at] = 0;
  return at;
}

// length is tested before the byte is read, so text needs no closing zero when length bounds it. A
// full line goes without the closing quote.
size_t AppendQuotedToLine(char* to, size_t at, size_t size, const char* text, size_t length) {
  at = AppendToLine(to, at, size, "\"");
  while (length-- > 0 && *text != 0 && at + 1 < size) to[at++] = *text++;
  to[at] = 0;
  return AppendToLine(to, at, size, "\"");
}

namespace {

size_t CrashLineStart(char* line, size_t size, const char* what) {
  size_t at = AppendToLine(line, 0, size, "Quillmoor: the editor crashed (");
  return AppendToLine(line, at, size, what);
}

}  // namespace

size_t CrashSavedLine(char* line, size_t size, const char* what, const char* path, size_t pathLength,
                      bool recoveryCopy) {
  size_t at = CrashLineStart(line, size, what);
  at = AppendToLine(line, at, size, "); the level was saved to ");
  at = AppendQuotedToLine(line, at, size, path, pathLength);
  return AppendToLine(line, at, size, recoveryCopy ? ", which the next start opens\n" : "\n");
}

size_t CrashLostLine(char* line, size_t size, const char* what, const char* copyPath, size_t copyLength,
                     const char* const* folders, const size_t* folderLengths, int folderCount) {
  size_t at = CrashLineStart(line, size, what);
  at = AppendToLine(line, at, size, "); the level could not be written to ");
  if (copyPath != nullptr) {
    at = AppendQuotedToLine(line, at, size, copyPath, copyLength);
    at = AppendToLine(line, at, size, ", nor ");
  }
  at = AppendToLine(line, at, size, "to a rescue file in ");
  for (int i = 0; i < folderCount; ++i) {
    if (i > 0) at = AppendToLine(line, at, size, " or ");
    at = AppendQuotedToLine(line, at, size, folders[i], folderLengths[i]);
  }
  return AppendToLine(line, at, size, "; the edits are lost\n");
}

bool WriteRescueLevelFile(const uint8_t* cells, int32_t width, intptr_t folder, char* path, size_t length,
                          unsigned mode, bool hidden, uint8_t* chunk, size_t chunkSize, HandlerFile& file) {
  if (!BeginFileInHandler(folder, path, length, mode, hidden, file)) return false;
  int64_t at = 0;
  // at is the offset in the level file, and 0 bytes encoded means its end. Moving on by got, not
  // chunkSize, allows for a short piece.
  for (size_t got; (got = EncodeLevelBytes(cells, width, at, chunk, chunkSize)) > 0; at += static_cast<int64_t>(got)) {
    if (!WriteFileInHandler(file, chunk, got)) {
      AbandonFileInHandler(file, path);
      return false;
    }
  }
  return FinishFileInHandler(file, path);
}
