#include "platform/console.h"

#include "platform/system_text.h"

namespace {

bool IsContinuationByte(int c) { return c != EOF && (c & 0xC0) == 0x80; }

}  // namespace

bool ReadAnswerLine(std::FILE* in, std::string& line) {
  line.clear();
  bool ended = false;
  if (ReadConsoleAnswer(in, line, ended)) return !ended;
  int c = EOF;
  // A terminal in raw mode ends a line with a carriage return alone.
  while (line.size() < kAnswerPartLimit && (c = std::getc(in)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n' || c == '\r') break;
  }
  // A part ends after a whole character: the rest of one cut at the limit
  // comes with it, so that the part is still UTF-8 when the line is.
  if (line.size() == kAnswerPartLimit && c != '\n' && c != '\r') {
    for (int more = 0; more < 3 && IsContinuationByte(c = std::getc(in)); ++more) line += static_cast<char>(c);
    if (c != EOF && !IsContinuationByte(c)) std::ungetc(c, in);
  }
  if (line.empty()) return false;
  line = UserTextAsUtf8(line);
  return true;
}
