// The C grammar of an integer constant, which length.txt's width and the
// converter's level count are both written in: an optional sign, then
// hexadecimal after 0x or 0X, octal after a leading 0, else decimal. Each
// reader keeps its own limits, its own handling of "0x" without a hex digit
// and its own messages; only the grammar is here. Encoding apart from I/O:
// the bytes come from a callable, so a file, a console or a test feeds it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/ascii.h"

enum CIntegerResult {
  kIntegerRead,
  kIntegerNoDigits,       // a sign alone, or no digit at all
  kIntegerBareHexPrefix,  // "0x" or "0X" and then no hex digit (base left at 10)
  kIntegerTooLarge,       // beyond the 32-bit range
};

struct CInteger {
  bool negative = false;
  int base = 10;
  int64_t magnitude = 0;
  // The x or X of a bare hex prefix.
  int hexMark = 0;
  // The byte read past the number, which is not part of it; EOF at the
  // input's end, and after a number too large, whose reading stops at once.
  int ending = EOF;
};

// Reads from first (the number's first byte, never EOF) on, taking each
// further byte from next(). Magnitudes up to 2^31 are read, so that
// -2147483648 is in range and reading stops soon in an endless run of digits.
template <typename NextByte>
CIntegerResult ReadCInteger(int first, NextByte next, CInteger& number) {
  number = CInteger{};
  int c = first;
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    c = next();
  }
  bool anyDigit = false;
  if (c == '0') {
    anyDigit = true;
    int after = next();
    if (after == 'x' || after == 'X') {
      int digit = next();
      if (DigitValue(digit, 16) < 0) {
        number.hexMark = after;
        number.ending = digit;
        return kIntegerBareHexPrefix;
      }
      number.base = 16;
      c = digit;
    } else {
      number.base = 8;
      c = after;
    }
  }
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  for (int digit = DigitValue(c, number.base); digit >= 0; digit = DigitValue(c, number.base)) {
    anyDigit = true;
    number.magnitude = number.magnitude * number.base + digit;
    if (number.magnitude > kLimit) return kIntegerTooLarge;
    c = next();
  }
  number.ending = c;
  if (!anyDigit) return kIntegerNoDigits;
  if (!number.negative && number.magnitude == kLimit) return kIntegerTooLarge;
  return kIntegerRead;
}
