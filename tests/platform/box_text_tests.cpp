// The message box's text as the SDL backend hands it to SDL, whose dialog
// never wraps: long lines broken at blanks, breaks already there kept.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/sdl/box_text.h"

namespace {

// The blank at a break becomes the newline, so the text keeps its length. In "aaaa bbbb cccc dddd"
// the last blank that leaves at most 10 characters is at 9; the 9 characters after it fit on one
// line.
TEST(BoxText, LongLinesAreBrokenAtBlanks) {
  const struct {
    const char* what;
    const char* text;
    const char* wrapped;
  } rows[] = {
      {"short lines stay", "no file\n\nMake one.", "no file\n\nMake one."},
      {"a long line at its last blank within the width", "aaaa bbbb cccc dddd", "aaaa bbbb\ncccc dddd"},
      {"exactly the width stays", "aaaa bbbbb", "aaaa bbbbb"},
      {"a word longer than the width on a line of its own", "aa /a/very/long/path bb", "aa\n/a/very/long/path\nbb"},
      {"a long word at the end", "aa /a/very/long/path", "aa\n/a/very/long/path"},
      {"each line of several", "aaaa bbbb cccc\nshort\ndddd eeee ffff", "aaaa bbbb\ncccc\nshort\ndddd eeee\nffff"},
      {"an empty text", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WrapBoxText(row.text, 10), row.wrapped);
  }
}

TEST(BoxText, ANoticeIsBrokenIntoLinesThatFitAndLosesNoWord) {
  struct Case {
    std::string text;
    size_t width;
    std::string wrapped;
  };
  // At width 9, "one two" has 7 characters and "three" would make 13, so it moves down; "three
  // four" would be 10, one too many, and is split as well.
  const Case cases[] = {
      {"short", 10, "short"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"exactly ten chars", 10, "exactly\nten chars"},
      {"first line\nsecond line here", 12, "first line\nsecond line\nhere"},
      {"a verylongwordthatfitsnowhere b", 8, "a\nverylongwordthatfitsnowhere\nb"},
      {"", 8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapBoxText(c.text.c_str(), c.width), c.wrapped) << c.text;

  // A start-up box's notice: no line past the width, and no word lost.
  const std::string notice =
      "The editor did not end normally last time: the recovery copy \".vmr.lvl.recovery\" differs from \"vmr.lvl\" "
      "and is opened instead. It is 101 columns wide, and length.txt gives 100: the save writes 101 into "
      "length.txt. \"vmr.lvl\" is kept as a backup when the level is saved.";
  const std::string wrapped = WrapBoxText(notice.c_str(), kBoxLineLength);
  std::istringstream lines(wrapped);
  // Holds only while no word of the notice is longer than kBoxLineLength, because such a word is
  // left whole on its own line.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), kBoxLineLength) << line;
  std::string joined = wrapped;
  // The notice has no line breaks of its own, so turning each newline back into a blank must
  // restore it exactly; a dropped or doubled blank would fail too.
  for (char& c : joined) c = c == '\n' ? ' ' : c;
  EXPECT_EQ(joined, notice);
}

}  // namespace
