/*
 * Copies the text line by line, breaking long lines at blanks in an inner loop.
 */
#include "platform/sdl/box_text.h"

std::string WrapBoxText(const char* text, size_t width) {
  std::string wrapped;
  const std::string all = text;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    // One line of the text, in pieces of at most width.
    size_t at = start;
    while (end - at > width) {
      // A blank exactly at at + width counts: the piece before it is width long.
      size_t blank = all.rfind(' ', at + width);
      if (blank == std::string::npos || blank <= at) {
        blank = all.find(' ', at + width);
        // The search can run past end into a later line's blank, which must not break this one.
        if (blank == std::string::npos || blank >= end) break;
      }
      wrapped.append(all, at, blank - at);
      wrapped += '\n';
      at = blank + 1;
    }
    wrapped.append(all, at, end - at);
    if (end == all.size()) break;
    wrapped += '\n';
    start = end + 1;
  }
  return wrapped;
}
