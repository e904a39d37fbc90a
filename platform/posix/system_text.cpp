// Text between the kit and a POSIX system: names, arguments and the
// environment are bytes, and pass as they are.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/system_text.h"

std::string UserTextAsUtf8(const std::string& bytes) { return bytes; }

void UseUtf8Arguments(int&, char**&) {}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int PrintText(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = std::vfprintf(stream, format, arguments);
  va_end(arguments);
  return written;
}

int PutText(const char* text, std::FILE* stream) { return std::fputs(text, stream); }
