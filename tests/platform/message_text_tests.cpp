// The SDL2 backend's message box text: broken into lines at blanks, so that
// a long notice stays on the screen.
#include "platform/sdl/message_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(MessageText, LongTextIsBrokenAtBlanksIntoLinesThatFit) {
  struct Case {
    std::string text;
    size_t width;
    std::string wrapped;
  };
  const Case cases[] = {
      {"short", 10, "short"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"exactly ten chars", 10, "exactly\nten chars"},
      {"first line\nsecond line here", 12, "first line\nsecond line\nhere"},
      {"a verylongwordthatfitsnowhere b", 8, "a\nverylongwordthatfitsnowhere\nb"},
      {"", 8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapMessageText(c.text.c_str(), c.width), c.wrapped) << c.text;

  // A start-up box's notice: no line past the width, and no word lost.
  const std::string notice =
      "The editor did not end normally last time: the recovery copy \".vmr.lvl.recovery\" differs from \"vmr.lvl\" "
      "and is opened instead. It is 101 columns wide, and length.txt gives 100: the save writes 101 into "
      "length.txt. \"vmr.lvl\" is kept as a backup when the level is saved.";
  const std::string wrapped = WrapMessageText(notice.c_str());
  std::istringstream lines(wrapped);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), kMessageLineCharacters) << line;
  std::string joined = wrapped;
  for (char& c : joined) c = c == '\n' ? ' ' : c;
  EXPECT_EQ(joined, notice);
}

}  // namespace
