// How a message shows a name from a file: the user's letters as written, on
// every system; control bytes escaped; long names cut between letters.
#include "level/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNames, AMessageShowsANameAsWritten) {
  struct Case {
    const char* title;
    std::string name;
    size_t limit;
    std::string shown;
  };
  const Case cases[] = {
      {"letters of two and three bytes", "ch\xC3\xA2teau \xE5\x85\xB3.lvl", 32, "ch\xC3\xA2teau \xE5\x85\xB3.lvl"},
      {"cut after whole letters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9..."},
      {"a letter past the first plane is one",
       "\xF0\x9D\x84\x9E"
       "ab",
       2,
       "\xF0\x9D\x84\x9E"
       "a..."},
      {"control bytes escaped", "a\nb\x7F", 32, "a\\x0Ab\\x7F"},
      {"bytes that are no UTF-8 count one each", "ch\xE2teau", 3, "ch\xE2..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowForMessage(c.name, c.limit), c.shown) << c.title;
  }
}

}  // namespace
