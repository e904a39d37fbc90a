#include "level/rescue_writing.h"

#include "level/level_format.h"
#include "platform/safe_replace.h"

size_t AppendToLine(char* to, size_t at, size_t size, const char* text) {
  while (*text != 0 && at + 1 < size) to[at++] = *text++;
  to[at] = 0;
  return at;
}

size_t AppendQuotedToLine(char* to, size_t at, size_t size, const char* text, size_t length) {
  at = AppendToLine(to, at, size, "\"");
  while (length-- > 0 && *text != 0 && at + 1 < size) to[at++] = *text++;
  to[at] = 0;
  return AppendToLine(to, at, size, "\"");
}

bool WriteRescueLevelFile(const uint8_t* cells, int32_t width, char* path, size_t length, unsigned mode, bool hidden,
                          uint8_t* chunk, size_t chunkSize) {
  HandlerFile file;
  if (!BeginFileInHandler(path, length, mode, hidden, file)) return false;
  int64_t at = 0;
  for (size_t got; (got = EncodeLevelBytes(cells, width, at, chunk, chunkSize)) > 0; at += static_cast<int64_t>(got)) {
    if (!WriteFileInHandler(file, chunk, got)) {
      AbandonFileInHandler(file, path);
      return false;
    }
  }
  return FinishFileInHandler(file, path);
}
