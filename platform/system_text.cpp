// The conversions between UTF-8 and UTF-16, the same on every system; the
// calls that meet the system are in each system's system_text.cpp.
#include "platform/system_text.h"

#include <cstdint>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character at text[at], its three-byte surrogate form accepted as well
// when surrogates is set; its length, or 0 when none starts there.
size_t DecodeAt(std::string_view text, size_t at, bool surrogates, char32_t& code) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    code = first;
    return 1;
  }
  if (first >= 0xC2 && first <= 0xDF && IsContinuation(byte(1))) {
    code = static_cast<char32_t>((first & 0x1F) << 6 | (byte(1) & 0x3F));
    return 2;
  }
  if (first >= 0xE0 && first <= 0xEF) {
    // The second byte's range rules out overlong forms and, unless they are
    // wanted, the surrogates (0xED 0xA0 to 0xBF).
    const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = first == 0xED && !surrogates ? 0x9F : 0xBF;
    if (byte(1) < low || byte(1) > high || !IsContinuation(byte(2))) return 0;
    code = static_cast<char32_t>((first & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
    return 3;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high || !IsContinuation(byte(2)) || !IsContinuation(byte(3))) return 0;
    code =
        static_cast<char32_t>((first & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F));
    return 4;
  }
  return 0;
}

void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

size_t Utf8CharacterLength(std::string_view text, size_t at) {
  char32_t code = 0;
  return at < text.size() ? DecodeAt(text, at, false, code) : 0;
}

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8CharacterLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

size_t Utf8PrefixLength(std::string_view text, size_t limit) {
  size_t at = 0;
  while (at < text.size()) {
    // A byte that starts no character is one of its own.
    const size_t length = Utf8CharacterLength(text, at);
    if (at + (length > 0 ? length : 1) > limit) break;
    at += length > 0 ? length : 1;
  }
  return at;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(utf8, code);
  }
  return utf8;
}

long Utf16FromUtf8Into(std::string_view text, char16_t* wide, size_t capacity) {
  size_t written = 0;
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeAt(text, at, true, code);
    if (length == 0) return -1;
    at += length;
    const size_t units = code >= 0x10000 ? 2 : 1;
    if (written + units >= capacity) return -1;
    if (units == 2) {
      wide[written++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      wide[written++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide[written++] = static_cast<char16_t>(code);
    }
  }
  if (written >= capacity) return -1;
  wide[written] = 0;
  return static_cast<long>(written);
}

bool Utf16FromUtf8(std::string_view text, std::u16string& wide) {
  // No more units than bytes, and the zero.
  wide.assign(text.size() + 1, u'\0');
  const long units = Utf16FromUtf8Into(text, wide.data(), wide.size());
  wide.resize(units < 0 ? 0 : static_cast<size_t>(units));
  return units >= 0;
}
