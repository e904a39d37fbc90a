/*
 * Copies text into quotes byte by byte up to a limit, escaping control bytes on the way.
 */
#include "level_tool/tool_text.h"

#include <cstdio>

std::string QuoteText(const std::string& text) {
  constexpr size_t kShown = 40;
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size() && i < kShown; ++i) {
    // Unsigned, so that bytes from 0x80 up do not count as negative and below 0x20.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  if (text.size() > kShown) quoted += "...";
  return quoted + "\"";
}
