/*
 * Wraps text in one pass by overwriting blanks with line breaks, so its length stays the same.
 */
#include "platform/sdl/message_text.h"

std::string WrapMessageText(const char* text, size_t width) {
  std::string wrapped = text;
  size_t lineStart = 0;
  size_t lastBlank = std::string::npos;
  for (size_t i = 0; i < wrapped.size(); ++i) {
    if (wrapped[i] == '\n') {
      lineStart = i + 1;
      lastBlank = std::string::npos;
      continue;
    }
    if (wrapped[i] == ' ') lastBlank = i;
    // A blank exactly at width counts: with width 5, "hello world" breaks at index 5.
    if (i - lineStart >= width && lastBlank != std::string::npos) {
      wrapped[lastBlank] = '\n';
      lineStart = lastBlank + 1;
      lastBlank = std::string::npos;
    }
  }
  return wrapped;
}
