// The wide (UTF-16) text of the Windows calls, made from the kit's UTF-8 and
// back (platform/system_text.h). For this folder's files alone, which may
// include <windows.h>.
#pragma once

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/system_text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

// The wide form of a UTF-8 name; empty when it is not UTF-8, which names no
// file, so that a call on it fails as for a name that does not exist.
inline std::wstring WideText(std::string_view text) {
  std::u16string wide;
  if (!Utf16FromUtf8(text, wide)) return std::wstring();
  return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
}

// The same into the caller's buffer, allocating nothing (a helper thread and
// a crash handler call it): false when text is not UTF-8 or does not fit.
inline bool WideTextInto(std::string_view text, wchar_t* wide, size_t capacity) {
  return Utf16FromUtf8Into(text, reinterpret_cast<char16_t*>(wide), capacity) >= 0;
}

inline std::string Utf8Text(const wchar_t* text, size_t length) {
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}
inline std::string Utf8Text(const wchar_t* text) { return Utf8Text(text, std::wcslen(text)); }

// Whether stream is a console: text for it goes out as UTF-16.
bool IsConsoleStream(std::FILE* stream);
// Writes UTF-8 text to a console as UTF-16, so that it shows as typed
// whatever the console's code page; false when the console refuses it.
bool WriteToConsole(void* console, std::string_view text);
