/*
 * Turns a typed colour into three bytes, trying six hexadecimal digits first and three decimal
 * numbers after that. The caller's colour is set only on success.
 */
#include "level_tool/sheet_colour.h"

#include <algorithm>
#include <cctype>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ReadSheetColour(const std::string& text, SheetColour& colour) {
  std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; })) {
    uint8_t channel[3];
    // Two digits make a channel: "1F" gives 1 * 16 + 15 = 31.
    for (int i = 0; i < 3; ++i) channel[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    colour = {channel[0], channel[1], channel[2]};
    return true;
  }
  // R,G,B: three decimal numbers from 0 to 255, blanks allowed around them.
  int channel[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    while (at < text.size() && text[at] == ' ') ++at;
    size_t digits = 0;
    int value = 0;
    // Three digits at most keep value within 999, so it cannot overflow; in "0255" the fourth
    // digit stands where a comma must and is refused.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 3) {
      value = value * 10 + (text[at++] - '0');
      ++digits;
    }
    while (at < text.size() && text[at] == ' ') ++at;
    if (digits == 0 || value > 255) return false;
    if (i < 2 && (at >= text.size() || text[at++] != ',')) return false;
    channel[i] = value;
  }
  // Anything left over, as in "1,2,3,4", refuses the text.
  if (at != text.size()) return false;
  colour = {static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]), static_cast<uint8_t>(channel[2])};
  return true;
}
