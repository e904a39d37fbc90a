/*
 * Sends text to stderr, flushed at once, only while QUILLMOOR_DEBUG is set and not empty.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/debugger_text.h"

void SendDebuggerText(const char* text) {
  if (text == nullptr) return;
  const char* debug = std::getenv("QUILLMOOR_DEBUG");
  if (debug == nullptr || debug[0] == 0) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}
