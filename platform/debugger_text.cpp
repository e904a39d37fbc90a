/*
 * Passes a text to the platform's debug output; a null text is dropped, and standard error is
 * flushed at once.
 */
#include "platform/debugger_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <cstdlib>
#endif

void SendDebuggerText(const char* text) {
  if (text == nullptr) return;
#ifdef _WIN32
  OutputDebugStringA(text);
#else
  const char* debug = std::getenv("QUILLMOOR_DEBUG");
  if (debug == nullptr || debug[0] == 0) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
#endif
}
