// The level file's name on the status line: what tells levels apart (the
// end of a long name) stays, and a letter the font lacks is one '?'.
#include <gtest/gtest.h>

#include <string>

#include "edit/status_line.h"

namespace {

struct NameCase {
  const char* title;
  std::string name;
  std::string shown;
};

TEST(StatusLineName, KeepsTheEndAndOneQuestionMarkALetter) {
  const std::string end43 = "-" + std::string(36, 'x') + "-2.lvl";  // 43 characters
  const NameCase cases[] = {
      {"short", "vmr.lvl", "vmr.lvl"},
      {"just fits", std::string(46, 'a'), std::string(46, 'a')},
      {"one too many keeps the end", std::string(47, 'a') + "Z", "..." + std::string(42, 'a') + "Z"},
      {"the longest name", "levels/castle" + std::string(23, '-') + end43, "..." + end43},
      {"a letter of two bytes", "ch\xC3\xA2teau.lvl", "ch?teau.lvl"},
      {"letters of three and four bytes", "\xE2\x82\xAC \xF0\x9F\x8F\xB0.lvl", "? ?.lvl"},
      {"bytes that start no letter are one each", "a\xFF\xC3(\xE2\x82.lvl", "a\?\?(\?\?.lvl"},
      {"a letter cut at the end", "a\xF0\x9F\x8F", "a???"},
      {"overlong forms and surrogates are no letters", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80", "????????"},
      {"control bytes", "a\tb\x7F", "a?b?"},
      // 30 + 19 + 1 + 18 characters, of which the last 43 are shown.
      {"a long name is cut by letters, not bytes",
       std::string(30, 'a') + std::string(20, '\xC3') + "\xA9" + std::string(18, 'b'),
       "..." + std::string(5, 'a') + std::string(20, '?') + std::string(18, 'b')},
  };
  for (const NameCase& c : cases) {
    char shown[64];
    FitLevelName(c.name.c_str(), 46, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), c.shown) << c.title;
  }
  // A buffer too small is never overrun.
  char small[5];
  FitLevelName("abcdefgh", 46, small, sizeof small);
  EXPECT_EQ(std::string(small), "abcd");
}

}  // namespace
