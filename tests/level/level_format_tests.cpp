/*
 * Checks the level file format from both sides: whether a size and a last byte make a well-formed
 * level, and how cells become file bytes and come back. Cells lie row after row in memory, while
 * the file holds them column after column, 12 bytes each, and then one end byte. The first test
 * needs only numbers, no file; the second takes one small map through encoding and decoding in
 * memory.
 */
#include "level/level_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The sizes sit on both sides of each limit: 12 x 19 + 1 = 229 and 12 x 5453 + 1 = 65437 pass,
// while 217 (width 18) and 65449 (width 5454) fail. An empty file has no last byte, hence the -1.
TEST(LevelFormatTest, SizeAndLastByteGiveTheWidthOrTheProblem) {
  struct Case {
    int64_t size;
    int lastByte;
    // The size is then only a lower bound, so even 1201 with the right last byte gives no width.
    bool sizeIsAtLeast;
    int32_t width;  // 0: no well-formed level
    const char* fault;
  };
  const Case cases[] = {
      {229, 0xFF, false, 19, ""},
      {1201, 0xFF, false, 100, ""},
      {65437, 0xFF, false, 5453, ""},
      {1201, 0x00, false, 0, "its last byte is not the end byte 0xFF"},
      {1201, 0xFE, false, 0, "its last byte is not the end byte 0xFF"},
      {1201, 0xFF, true, 0, "1201 bytes or more, not 12 x a width from 19 to 5453, plus 1"},
      {217, 0xFF, false, 0, "217 bytes, not 12 x a width from 19 to 5453, plus 1"},
      {65449, 0xFF, false, 0, "65449 bytes, not 12 x a width from 19 to 5453, plus 1"},
      {1200, 0xFF, false, 0, "1200 bytes, not 12 x a width from 19 to 5453, plus 1"},
      {1, 0xFF, false, 0, "1 byte, not 12 x a width from 19 to 5453, plus 1"},
      {0, -1, false, 0, "0 bytes, not 12 x a width from 19 to 5453, plus 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, last " + std::to_string(c.lastByte));
    EXPECT_EQ(WellFormedLevelWidth(c.size, c.lastByte, c.sizeIsAtLeast), c.width);
    EXPECT_EQ(DescribeLevelFormatFault(c.size, c.lastByte, c.sizeIsAtLeast), c.fault);
  }
}

// The crash handler writes a level in pieces of its buffer's size; any cut
// gives the same file, and decoding it gives the cells back.
TEST(LevelFormatTest, EncodingInPiecesGivesTheColumnsThenTheEndByte) {
  const int32_t width = 19;
  std::vector<uint8_t> cells(static_cast<size_t>(width) * kLevelRows);
  // 7 has no factor in common with 251, so the 228 cells all differ and any two swapped cells
  // show.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint8_t>(i * 7 % 251);
  std::vector<uint8_t> whole(static_cast<size_t>(LevelFileSize(width)));
  ASSERT_EQ(EncodeLevelBytes(cells.data(), width, 0, whole.data(), whole.size() + 5), whole.size());
  EXPECT_EQ(whole[1], cells[width]);       // column 0, row 1
  EXPECT_EQ(whole[kLevelRows], cells[1]);  // column 1, row 0
  EXPECT_EQ(whole.back(), kLevelEndByte);
  // Pieces of 5 cut columns in the middle; the piece of 228 leaves the end byte to a call of its
  // own.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{12}, whole.size() - 1}) {
    SCOPED_TRACE(piece);
    std::vector<uint8_t> joined, back(cells.size());
    std::vector<uint8_t> chunk(piece);
    int64_t at = 0;
    for (size_t got; (got = EncodeLevelBytes(cells.data(), width, at, chunk.data(), piece)) > 0; at += got) {
      joined.insert(joined.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
      // The last piece brings the end byte at offset 228, one past the cells in back, so decoding
      // must not store it.
      DecodeLevelBytes(chunk.data(), at, got, back.data(), width);
    }
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(back, cells);
  }
}

}  // namespace
