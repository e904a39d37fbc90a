// A block as text: the level tool's form written, and every form a text
// editor or another program may hand over read, or refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit/block_text.h"

namespace {

// Static storage is shared by the tests, so what one test leaves here is still there in the next;
// each fills the block, through SetBlock or a decode, before it relies on the cells.
CopiedBlock& Scratch() {
  static CopiedBlock block;
  return block;
}

// A second block, so that a round trip decodes into cells the source never touched.
CopiedBlock& Other() {
  static CopiedBlock block;
  return block;
}

// Rows come from the division: 6 cells at 3 columns make 2 rows. The columns must not be 0 and
// should divide the count, or the cells of the last partial row are stored but lie outside the
// block.
void SetBlock(CopiedBlock& block, int32_t columns, const std::vector<int>& cells) {
  block.columns = columns;
  block.rows = static_cast<int32_t>(cells.size()) / columns;
  for (size_t i = 0; i < cells.size(); ++i) block.cells[i] = static_cast<uint8_t>(cells[i]);
}

// The cells lie row by row with no gaps, so the first columns * rows of them are the whole block.
// As ints, they print as numbers when a comparison fails.
std::vector<int> Cells(const CopiedBlock& block) {
  return std::vector<int>(block.cells, block.cells + block.columns * block.rows);
}

// The extra byte holds the closing zero, which the returned length leaves out. A refused block
// gives length 0 and so an empty string.
std::string Encoded(const CopiedBlock& block) {
  static char text[kMostBlockText + 1];
  const size_t length = EncodeBlockText(block, text, sizeof text);
  return std::string(text, length);
}

TEST(BlockText, WrittenAsTheLevelToolWritesALevel) {
  SetBlock(Scratch(), 3, {0, 7, 42, 255, 1, 100});
  EXPECT_EQ(Encoded(Scratch()), "  0   7  42\n255   1 100\n");
  // Six cells of four bytes each: three for the right-aligned number, one for the blank or line
  // end after it.
  EXPECT_EQ(BlockTextSize(Scratch()), 24u);
  // Too little room for the text and its zero: nothing.
  char small[24];
  // The 24 bytes of text would fit exactly, but not the zero after them.
  EXPECT_EQ(EncodeBlockText(Scratch(), small, sizeof small), 0u);
  EXPECT_EQ(small[0], '\0');
  Scratch().columns = 0;
  EXPECT_EQ(EncodeBlockText(Scratch(), small, sizeof small), 0u);
}

TEST(BlockText, TheWidestBlockGoesThereAndBack) {
  std::vector<int> cells(static_cast<size_t>(kMaxLevelWidth) * kLevelRows);
  // As 131 is odd, any 256 cells in a row hold each byte value once, and neighbours differ (0,
  // 131, 6, ...), so a lost or shifted cell shows up.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int>(i * 131 % 256);
  SetBlock(Scratch(), kMaxLevelWidth, cells);
  const std::string text = Encoded(Scratch());
  ASSERT_EQ(text.size(), kMostBlockText);
  char why[80];
  ASSERT_TRUE(DecodeBlockText(text.data(), text.size(), &Other(), why, sizeof why)) << why;
  EXPECT_EQ(Other().columns, kMaxLevelWidth);
  EXPECT_EQ(Other().rows, kLevelRows);
  EXPECT_EQ(Cells(Other()), cells);
}

struct ReadCase {
  const char* title;
  std::string text;
  int32_t columns;
  std::vector<int> cells;
};

// Blank lines are accepted only around the rows here; the refusals below include one between rows.
TEST(BlockText, ReadWithAnyBlanksAndLineEnds) {
  const ReadCase cases[] = {
      {"as written", "  0   7  42\n255   1 100\n", 3, {0, 7, 42, 255, 1, 100}},
      {"tabs and runs of blanks", "1\t2 \t 3\n4    5\t\t6\n", 3, {1, 2, 3, 4, 5, 6}},
      {"CR LF", "1 2\r\n3 4\r\n", 2, {1, 2, 3, 4}},
      {"no end on the last line", "1 2\n3 4", 2, {1, 2, 3, 4}},
      {"a CR at the very end", "1 2\r\n3 4\r", 2, {1, 2, 3, 4}},
      {"blanks at both ends of lines", "  \t1 2  \n\t3 4\t\n", 2, {1, 2, 3, 4}},
      {"empty lines before and after", "\n \r\n1\n2\n\n\t\n", 1, {1, 2}},
      {"noughts in front", "007 0255 000\n", 3, {7, 255, 0}},
      {"one cell", "9", 1, {9}},
  };
  for (const ReadCase& c : cases) {
    char why[80];
    ASSERT_TRUE(DecodeBlockText(c.text.data(), c.text.size(), &Scratch(), why, sizeof why)) << c.title << ": " << why;
    EXPECT_EQ(Scratch().columns, c.columns) << c.title;
    EXPECT_EQ(Cells(Scratch()), c.cells) << c.title;
  }
}

TEST(BlockText, TextThatIsNoBlockSaysWhy) {
  // The <= makes one number more than the widest level has columns.
  const std::string wide = [] {
    std::string line;
    for (int i = 0; i <= kMaxLevelWidth; ++i) line += "1 ";
    return line + "\n";
  }();
  struct Case {
    const char* title;
    std::string text;
    const char* why;
  };
  // The text with a zero byte gives its length, 9, since a string built from the bare literal
  // would end at that zero.
  const Case cases[] = {
      {"empty", "", "no numbers"},
      {"only blanks and line ends", " \t\r\n\n", "no numbers"},
      {"a word", "1 2\nhello\n", "not a number on line 2"},
      {"a number run into a letter", "12a 3\n", "not a number on line 1"},
      {"a sign", "1 -2\n", "not a number on line 1"},
      {"a comma", "1,2\n", "not a number on line 1"},
      {"a zero byte", std::string("1 2\n3\0 4\n", 9), "not a number on line 2"},
      {"a lone CR inside a line", "1\r2\n", "not a number on line 1"},
      {"a form feed", "1\f2\n", "not a number on line 1"},
      {"over 255", "1 2\n3 256\n", "a number over 255 on line 2"},
      {"a long number", "1 99999999999999999999\n", "a number over 255 on line 1"},
      {"rows of other lengths", "1 2 3\n4 5\n", "line 2 has 2 numbers, not 3"},
      {"a longer row", "1 2\n3 4 5\n", "line 2 has 3 numbers, not 2"},
      {"an empty line between rows", "1 2\n\n3 4\n", "line 2 is empty"},
      {"13 rows", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n", "over 12 lines of numbers"},
      {"5454 columns", wide, "over 5453 numbers on line 1"},
  };
  for (const Case& c : cases) {
    char why[80];
    EXPECT_FALSE(DecodeBlockText(c.text.data(), c.text.size(), &Scratch(), why, sizeof why)) << c.title;
    EXPECT_STREQ(why, c.why) << c.title;
  }
  // A small buffer cuts the reason and is never overrun.
  char tiny[5] = {'x', 'x', 'x', 'x', 'x'};
  // The size passed is 4, one less than the array, so the fifth byte stands guard: three letters
  // and the zero fit before it.
  EXPECT_FALSE(DecodeBlockText("1 2\n3\n", 6, &Scratch(), tiny, 4));
  EXPECT_STREQ(tiny, "lin");
  EXPECT_EQ(tiny[4], 'x');
}

// Up to 1 MiB of text is read, blanks and all; a byte more is refused
// unread.
TEST(BlockText, OneMiBIsTheLimit) {
  // With a digit in the first and the last byte, the cells 5 and 6 come out only if the text is
  // read to its very end.
  std::string text(kMostBlockTextRead, ' ');
  text[0] = '5';
  text[kMostBlockTextRead - 1] = '6';
  char why[80];
  ASSERT_TRUE(DecodeBlockText(text.data(), text.size(), &Scratch(), why, sizeof why)) << why;
  EXPECT_EQ(Cells(Scratch()), (std::vector<int>{5, 6}));
  // A blank changes nothing about the numbers, so only the length can cause the refusal.
  text += ' ';
  EXPECT_FALSE(DecodeBlockText(text.data(), text.size(), &Scratch(), why, sizeof why));
  EXPECT_STREQ(why, "over 1 MiB of text");
}

}  // namespace
