// Reads what the shipped converter writes with an independent library for
// calculator files.
#include <gtest/gtest.h>

#include <string>

#include "tests/converter/converter_run.h"
#include "tests/converter/library_read.h"

using namespace converter_test;

namespace {

using InteropTest = LibraryReadTest;

TEST_F(InteropTest, LibraryReadsTheConvertedLevel) {
  struct Case {
    const char* title;
    std::string level;
    const char* count;
    int countByte;
  };
  std::string large(65437, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + 7);
  const Case cases[] = {
      {"worked example", std::string("\x01\x01\x00\x05", 4), "2", 2},
      {"empty level", "", "0", 0},
      {"largest level and count", large, "255", 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    WriteFile(folder.At("level.lvl"), c.level);
    RunResult result = RunConverterIn(folder, std::string("level.lvl ") + c.count + "\n");
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    LibraryRead back = ReadWithLibrary(folder.At("abcd.89s"));
    ASSERT_EQ(back.error, 0);
    EXPECT_EQ(back.entries, 1u);
    EXPECT_EQ(back.folder, "main");
    EXPECT_EQ(back.name, "abcd");
    EXPECT_EQ(back.type, 0x0C);
    // The variable as the library hands it over: its size, then the string.
    size_t variableSize = c.level.size() + 8;
    std::string expected = std::string(1, static_cast<char>(variableSize >> 8)) +
                           static_cast<char>(variableSize & 0xFF) + std::string("\x00\x17vmr", 5) +
                           static_cast<char>(c.countByte) + c.level + std::string("\x00\x2D", 2);
    EXPECT_TRUE(back.data == expected) << back.data.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(back.computedChecksum, back.storedChecksum);

    // The library only warns about a wrong checksum, so the comparison is
    // what catches a damaged file.
    std::string damaged = *ReadFile(folder.At("abcd.89s"));
    damaged[c.level.empty() ? 0x5D : 0x5E] ^= 0x01;
    WriteFile(folder.At("damaged.89s"), damaged);
    LibraryRead damagedBack = ReadWithLibrary(folder.At("damaged.89s"));
    ASSERT_EQ(damagedBack.error, 0);
    EXPECT_NE(damagedBack.computedChecksum, damagedBack.storedChecksum);

    // A short file is a failed read, which must fail the test, not crash it.
    WriteFile(folder.At("short.89s"), damaged.substr(0, 0x50));
    EXPECT_NE(ReadWithLibrary(folder.At("short.89s")).error, 0);
  }
}

}  // namespace
