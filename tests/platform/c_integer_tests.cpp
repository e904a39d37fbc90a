// The integer grammar length.txt and the converter share; what each does
// with a result is tested with its reader.
#include "platform/c_integer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IntegerCase {
  const char* text;
  CIntegerResult result;
  bool negative;
  int base;
  int64_t magnitude;
  int ending;  // the byte read past the number
};

const IntegerCase kCases[] = {
    {"100 a", kIntegerRead, false, 10, 100, ' '},
    {"+19", kIntegerRead, false, 10, 19, EOF},
    {"-5x", kIntegerRead, true, 10, 5, 'x'},
    {"0144", kIntegerRead, false, 8, 100, EOF},
    {"08", kIntegerRead, false, 8, 0, '8'},
    {"0", kIntegerRead, false, 8, 0, EOF},
    {"0x64\n", kIntegerRead, false, 16, 100, '\n'},
    {"0XfF", kIntegerRead, false, 16, 255, EOF},
    {"0xg", kIntegerBareHexPrefix, false, 10, 0, 'g'},
    {"0x", kIntegerBareHexPrefix, false, 10, 0, EOF},
    {"-", kIntegerNoDigits, true, 10, 0, EOF},
    {"+a", kIntegerNoDigits, false, 10, 0, 'a'},
    {"-2147483648", kIntegerRead, true, 10, 2147483648, EOF},
    {"2147483648", kIntegerTooLarge, false, 10, 2147483648, EOF},
    {"4294967396 ", kIntegerTooLarge, false, 10, 4294967396, EOF},
};

TEST(CInteger, ReadsTheCGrammar) {
  for (const IntegerCase& row : kCases) {
    SCOPED_TRACE(row.text);
    const std::string text = row.text;
    size_t at = 1;
    int taken = 1;
    auto next = [&] {
      ++taken;
      return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF;
    };
    CInteger number;
    EXPECT_EQ(ReadCInteger(static_cast<unsigned char>(text[0]), next, number), row.result);
    EXPECT_EQ(number.negative, row.negative);
    EXPECT_EQ(number.base, row.base);
    EXPECT_EQ(number.magnitude, row.magnitude);
    EXPECT_EQ(number.ending, row.ending);
    // Never a byte beyond the one that ends the number.
    EXPECT_LE(taken, static_cast<int>(text.size()) + 1);
  }
}

}  // namespace
