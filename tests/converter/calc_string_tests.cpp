/*
 * Writes calculator files into memory and checks them against a worked example, against single
 * fields at known offsets and against a second model of the layout from the test helpers. A file
 * is 94 bytes, then the level, then 4 bytes, so the offsets in the table hold for a level of any
 * length. The sum of the level bytes is gathered separately and goes, with the size and the count,
 * into the checksum that ends the file.
 */
#include "converter/calc_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/converter/converter_run.h"

namespace {

using converter_test::ExpectedCalcFile;

// The writer's three steps, as the converter calls them, into memory.
std::string WriteCalcFile(const std::string& level, int32_t levelCount) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  if (out == nullptr) return "";
  uint32_t sum = 0;
  // The cast matters where char is signed: a byte 0xFF would otherwise take 1 away from the sum
  // instead of adding 255.
  for (char c : level) sum += static_cast<uint8_t>(c);
  WriteCalcStringHeader(out, static_cast<uint32_t>(level.size()), levelCount);
  std::fwrite(level.data(), 1, level.size(), out);
  WriteCalcStringTrailer(out, CalcStringChecksum(static_cast<uint32_t>(level.size()), levelCount, sum));
  // The buffer and its size are settled only once the stream is closed; from then on the buffer
  // belongs to this function, which must free it.
  std::fclose(out);
  std::string bytes(buffer, size);
  std::free(buffer);
  return bytes;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  // Room for two digits, the blank and the closing zero byte.
  char digits[4];
  for (char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<uint8_t>(c));
    text += digits;
  }
  return text;
}

// If one string is the beginning of the other, the result is the length of the shorter one.
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST(CalcStringTest, WorkedExample) {
  // The explicit lengths keep the zero bytes, at which a plain literal would be cut: 18 + 40 + 18
  // = 76 = 0x4C.
  std::string fixedHeader = std::string("**TI92P*\x01\x00main\0\0\0\0", 18) + std::string(40, '\0') +
                            std::string(
                                "\x01\x00\x52\x00\x00\x00"
                                "abcd\0\0\0\0\x0C\x00\x00\x00",
                                18);
  ASSERT_EQ(fixedHeader.size(), 0x4Cu);
  std::string expected = fixedHeader + std::string(
                                           "\x66\x00\x00\x00"
                                           "\xA5\x5A\x00\x00\x00\x00"
                                           "\x00\x0C"
                                           "\x00\x17\x76\x6D\x72\x02"
                                           "\x01\x01\x00\x05"
                                           "\x00\x2D"
                                           "\xAE\x01",
                                           26);
  std::string written = WriteCalcFile(std::string("\x01\x01\x00\x05", 4), 2);
  EXPECT_EQ(written.size(), 102u);
  EXPECT_EQ(Hex(written), Hex(expected));
  // 430 = 0x01AE, stored low byte first: 0x0C + 0x17 + 0x76 + 0x6D + 0x72 + 2 + 7 + 0x2D.
  EXPECT_EQ(CalcStringChecksum(4, 2, 7), 430);
}

struct FieldCase {
  const char* title;
  std::string level;
  int32_t levelCount;
  size_t offset;         // where the bytes below must stand
  std::string expected;  // "" to check only against the layout model
};

TEST(CalcStringTest, SizesCountAndChecksumFollowTheLayout) {
  // The variable size is the level plus 8, high byte first (248 + 8 = 0x0100); the file size is
  // the level plus 98, low byte first, so 65437 bytes give 0xFFFF.
  const FieldCase cases[] = {
      {"no level bytes: file size", "", 3, 0x4C, std::string("\x62\x00\x00\x00", 4)},
      {"no level bytes: the whole variable", "", 3, 0x56,
       std::string("\x00\x08\x00\x17vmr\x03\x00\x2D", 10) +
           static_cast<char>(0x08 + 0x17 + 0x76 + 0x6D + 0x72 + 3 + 0x2D) + '\x01'},
      {"248 bytes: variable size 256", std::string(248, '\0'), 0, 0x56, std::string("\x01\x00", 2)},
      {"1015 bytes: variable size 1023", std::string(1015, '\0'), 0, 0x56, std::string("\x03\xFF", 2)},
      {"largest level: file size", std::string(65437, '\x01'), 1, 0x4C, std::string("\xFF\xFF\x00\x00", 4)},
      {"largest level: variable size", std::string(65437, '\x01'), 1, 0x56, std::string("\xFF\xA5", 2)},
      {"count 300 is stored as 0x2C", "x", 300, 0x5D, "\x2C"},
      {"count -1 is stored as 0xFF", "x", -1, 0x5D, "\xFF"},
      {"zero and line-end bytes are copied", std::string("\x00\x0A\x0D\x1A", 4), 1, 0x5E,
       std::string("\x00\x0A\x0D\x1A\x00\x2D", 6)},
      {"byte sum beyond 16 bits", std::string(65437, '\xFF'), 255, 0, ""},
      {"sum of 248 bytes", std::string(248, '\x7F'), 9, 0, ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::string written = WriteCalcFile(c.level, c.levelCount);
    ASSERT_EQ(written.size(), c.level.size() + 98);
    std::string model = ExpectedCalcFile(c.level, c.levelCount);
    // Comparing positions makes a failure print an offset instead of two strings of up to 64 KB.
    EXPECT_EQ(FirstDifference(written, model), model.size());
    if (!c.expected.empty()) {
      EXPECT_EQ(Hex(written.substr(c.offset, c.expected.size())), Hex(c.expected));
    }
  }
}

TEST(CalcStringTest, ChecksumIsTheLowSixteenBitsOfTheSum) {
  // 65437 bytes of 0xFF add up to 16686435; with the size bytes 0xFF 0xA5,
  // the marker, the label, count 0 and the end tag the sum is 16687264.
  EXPECT_EQ(CalcStringChecksum(65437, 0, 65437u * 0xFF), 16687264u & 0xFFFF);
  // The stored count byte is what is added.
  EXPECT_EQ(CalcStringChecksum(0, 300, 0) - CalcStringChecksum(0, 0, 0), 0x2C);
  EXPECT_EQ(CalcStringChecksum(0, -1, 0) - CalcStringChecksum(0, 0, 0), 0xFF);
}

}  // namespace
