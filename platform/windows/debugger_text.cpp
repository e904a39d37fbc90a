/*
 * Hands UTF-8 text to the debugger as UTF-16, ignoring null.
 */
#include <windows.h>

#include "platform/debugger_text.h"
#include "platform/windows/wide_text.h"

void SendDebuggerText(const char* text) {
  if (text == nullptr) return;
  OutputDebugStringW(WideText(text).c_str());
}
