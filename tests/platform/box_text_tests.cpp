// The message box's text as the SDL backend hands it to SDL, whose dialog
// never wraps: long lines broken at blanks, breaks already there kept.
#include <gtest/gtest.h>

#include "platform/sdl/box_text.h"

namespace {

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

}  // namespace
