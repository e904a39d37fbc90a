// Text between the kit and Windows: the wide command line, the wide
// environment, the ANSI code page of old text files and the console's own
// UTF-16 output.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system_text.h"
#include "platform/windows/wide_text.h"

// Bytes go through UTF-16: the ANSI code page makes wide text of them, which then becomes UTF-8.
// With code page 1252 a lone E9 is not UTF-8, so it turns into U+00E9 and comes back as C3 A9.
// Text that is already UTF-8, too long for an int length or not convertible comes back unchanged.
std::string UserTextAsUtf8(const std::string& bytes) {
  if (IsUtf8(bytes) || bytes.size() > 0x7FFFFFFF) return bytes;
  const int length = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return bytes;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), units);
  return Utf8Text(wide.data(), wide.size());
}

// The new argv points into the static vectors, so it outlives this call, but a second call
// invalidates it. If the command line can't be split, argc and argv keep their values.
void UseUtf8Arguments(int& argc, char**& argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(Utf8Text(wide[i]));
  LocalFree(wide);
  pointers.clear();
  // Pointers are taken only once texts is complete: a growing vector moves its strings, and short
  // ones hold their characters inside themselves.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

std::string EnvironmentValue(const char* name) {
  const std::wstring wideName = WideText(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // The result leaves out the ending zero on success but counts it when the buffer is too small.
    // A value of 300 units gives 301 first, then 300 in the enlarged buffer.
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return "";
    if (length < value.size()) return Utf8Text(value.data(), length);
    value.assign(length, L'\0');
  }
}

bool IsConsoleStream(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  // GetConsoleMode fails for files, pipes and NUL, so redirected output keeps its UTF-8 bytes.
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

bool WriteToConsole(void* console, std::string_view text) {
  std::wstring wide = WideText(text);
  if (wide.empty() && !text.empty()) {
    // Bytes that are not UTF-8 (from a Linux name) show as the replacement
    // character.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide.assign(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  }
  // In parts the console takes at once, never between the two halves of a
  // surrogate pair.
  constexpr size_t kPart = 8192;
  for (size_t at = 0; at < wide.size();) {
    size_t count = wide.size() - at < kPart ? wide.size() - at : kPart;
    // If unit 8191 of a longer text is a high surrogate, this part takes 8191 units and the pair
    // opens the next.
    if (at + count < wide.size() && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] <= 0xDBFF) --count;
    DWORD written = 0;
    // A write of nothing counts as failure, or the loop would never advance.
    if (!WriteConsoleW(static_cast<HANDLE>(console), wide.data() + at, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}

namespace {

// Text for a console goes out whole, after what the stream holds already.
bool WriteToConsoleStream(std::FILE* stream, std::string_view text) {
  // WriteConsoleW bypasses the stream's buffer, so unflushed text would appear after this.
  std::fflush(stream);
  return WriteToConsole(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), text);
}

}  // namespace

int PrintText(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = 0;
  if (!IsConsoleStream(stream)) {
    written = std::vfprintf(stream, format, arguments);
  } else {
    va_list again;
    // Measuring uses up its argument list, and the formatting below needs a fresh one.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    // The extra byte takes vsnprintf's ending zero and is dropped afterwards.
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(text.size() - 1);
    written = length < 0 || !WriteToConsoleStream(stream, text) ? -1 : length;
  }
  va_end(arguments);
  return written;
}

int PutText(const char* text, std::FILE* stream) {
  if (!IsConsoleStream(stream)) return std::fputs(text, stream);
  return WriteToConsoleStream(stream, text) ? 0 : EOF;
}
