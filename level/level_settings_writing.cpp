#include "level/level_settings_writing.h"

#include "platform/ascii.h"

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
  // The number as the editor's reader takes it: an optional sign, then
  // hexadecimal after 0x (a 0x with no hex digit after it is the number 0),
  // octal after 0, else decimal.
  if (settings[at] == '+' || settings[at] == '-') ++at;
  auto digit = [&](size_t i, int base) { return i < settings.size() && DigitValue(settings[i], base) >= 0; };
  int base = 10;
  if (at < settings.size() && settings[at] == '0') {
    base = 8;
    ++at;
    if (at + 1 < settings.size() && (settings[at] == 'x' || settings[at] == 'X') && digit(at + 1, 16)) {
      base = 16;
      ++at;
    }
  } else if (!digit(at, 10)) {
    return false;
  }
  while (digit(at, base)) ++at;
  const bool joinsNext = base == 8 && digit(at, 10);
  encoded = settings.substr(0, start) + decimal + (joinsNext ? " " : "") + settings.substr(at);
  return true;
}

std::string EncodeNewSettings(int32_t width, const std::string& levelName) {
  return std::to_string(width) + " " + levelName + "\n";
}
