#include "level/level_settings_writing.h"

#include <cstdio>

#include "platform/ascii.h"
#include "platform/c_integer.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

bool EncodeSettingsWidth(const std::string& settings, int32_t width, std::string& encoded) {
  size_t at = settings.starts_with(kByteOrderMark) ? sizeof kByteOrderMark - 1 : 0;
  while (at < settings.size() && IsBlank(static_cast<unsigned char>(settings[at]))) ++at;
  const size_t start = at;
  const std::string decimal = std::to_string(width);
  if (at == settings.size()) {
    encoded = settings + decimal;
    return true;
  }
  // The number as the editor's reader takes it (a 0x with no hex digit after
  // it is the number 0): where it ends is where the new width's digits stop.
  size_t next = start + 1;
  auto nextByte = [&] { return next < settings.size() ? static_cast<unsigned char>(settings[next++]) : EOF; };
  CInteger number;
  const CIntegerResult result = ReadCInteger(static_cast<unsigned char>(settings[start]), nextByte, number);
  if (result == kIntegerNoDigits || result == kIntegerTooLarge) return false;
  // The byte read past the number is none of it; nor are a bare 0x's x and
  // the byte after it.
  size_t end = number.ending == EOF ? next : next - 1;
  if (result == kIntegerBareHexPrefix) end -= 1;
  const bool joinsNext = result == kIntegerRead && number.base == 8 && DigitValue(number.ending, 10) >= 0;
  encoded = settings.substr(0, start) + decimal + (joinsNext ? " " : "") + settings.substr(end);
  return true;
}

std::string EncodeNewSettings(int32_t width, const std::string& levelName) {
  return std::to_string(width) + " " + levelName + "\n";
}
