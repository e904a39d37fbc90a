/*
 * Passes text to an attached debugger; null is ignored.
 */
#include <windows.h>

#include "platform/debugger_text.h"

void SendDebuggerText(const char* text) {
  if (text == nullptr) return;
  OutputDebugStringA(text);
}
