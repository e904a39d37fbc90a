// Names in any language: UTF-8 inside the kit and UTF-16 for Windows, and
// the file calls on such names, on both systems (under wine for Windows).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_text.h"

namespace {

namespace fs = std::filesystem;

// The check is strict: besides stray and missing bytes it refuses forms that would decode to
// something. C0 AF, for example, gives 0x2F, the slash, in two bytes where one is enough, and ED
// A0 80 gives the surrogate D800.
TEST(Names, Utf8IsToldFromOtherBytes) {
  struct Case {
    const char* title;
    std::string text;
    bool utf8;
  };
  const Case cases[] = {
      {"ASCII", "vmr.lvl", true},
      {"French", "ch\xC3\xA2teau.lvl", true},
      {"Greek", "\xCE\x95\xCF\x80\xCE\xAF\xCF\x80\xCE\xB5\xCE\xB4\xCE\xBF", true},
      {"Chinese", "\xE5\x85\xB3\xE5\x8D\xA1", true},
      {"a letter past the first plane", "\xF0\x9D\x84\x9E", true},
      {"Latin-1, as Notepad's ANSI writes it", "ch\xE2teau.lvl", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a letter cut short", "\xE5\x85", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.title;
  }
}

// Each pair is converted both ways. The conversions are looser than IsUtf8 on one point: a lone
// surrogate passes here as the three bytes ED A0 80, which IsUtf8 refuses, so IsUtf8 can't serve
// as a test of whether a name will convert.
TEST(Names, Utf16RoundTrips) {
  struct Case {
    const char* title;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"French", "ch\xC3\xA2teau", u"ch\u00E2teau"},
      {"Polish", "\xC5\x81ukasz", u"\u0141ukasz"},
      {"Chinese", "\xE5\x85\xB3\xE5\x8D\xA1", u"\u5173\u5361"},
      {"a surrogate pair", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
      // Windows names may hold them; they must come back as they were.
      {"a lone surrogate", "a\xED\xA0\x80z", std::u16string(u"a") + char16_t(0xD800) + u"z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
    std::u16string wide;
    EXPECT_TRUE(Utf16FromUtf8(c.utf8, wide));
    EXPECT_EQ(wide, c.utf16);
  }
  std::u16string wide = u"left";
  EXPECT_FALSE(Utf16FromUtf8("ch\xE2teau", wide)) << "Latin-1 is no UTF-8";
  char16_t small[4];
  // The result counts the units without the ending zero, but the zero needs room too: "abc" fills
  // all four, and "abcd" would need five.
  EXPECT_EQ(Utf16FromUtf8Into("abc", small, 4), 3);
  EXPECT_EQ(Utf16FromUtf8Into("abcd", small, 4), -1) << "no room for the ending zero";
}

TEST(Names, AShortenedTextEndsBetweenLetters) {
  const std::string text = "ch\xC3\xA2t";
  // The letter takes bytes 2 and 3, so a limit of 3 would cut it in half and the length drops to
  // 2. A limit of 4 ends just after it, and a limit past the end gives the full 5.
  EXPECT_EQ(Utf8PrefixLength(text, 3), 2u);
  EXPECT_EQ(Utf8PrefixLength(text, 4), 4u);
  EXPECT_EQ(Utf8PrefixLength(text, 99), text.size());
  EXPECT_EQ(Utf8PrefixLength("a\xE2\xE2", 2), 2u) << "a byte that starts no letter is one of its own";
}

// The file calls on names in any language, in a folder named so too: on
// Windows each goes through the wide calls (and fails, as under a name that
// does not exist, for bytes that are no UTF-8); on POSIX systems they are
// bytes.
TEST(Names, FileCallsTakeAnyName) {
  const std::string folder = "quillmoor-names-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
                             " Mes niveaux \xC3\xA9 \xCE\x95 \xE5\x85\xB3";
  const std::string level = "ch\xC3\xA2teau.lvl";
  // The char8_t string marks the bytes as UTF-8. A path made from a plain string would be read in
  // the system's code page on Windows.
  const fs::path folderPath = fs::temp_directory_path() / fs::path(std::u8string(folder.begin(), folder.end()));
  // Clears what an earlier run that stopped half-way may have left under the same name.
  fs::remove_all(folderPath);
  // The current folder belongs to the whole process, so it is noted here and set again at the end;
  // the relative paths in between count from the temporary folder.
  const std::string here = CurrentFolder();
  ASSERT_FALSE(here.empty());
  ASSERT_TRUE(ChangeFolder(Utf8FromUtf16(fs::temp_directory_path().u16string())));

  std::vector<std::string> made;
  ASSERT_TRUE(MakeFoldersAsAsked(JoinPath(folder, "inner"), made));
  // Each folder that had to be made is listed, the outer one before the inner.
  EXPECT_EQ(made, (std::vector<std::string>{folder, JoinPath(folder, "inner")}));
  EXPECT_TRUE(NamesAFolder(folder.c_str()));
  EXPECT_TRUE(fs::is_directory(folderPath / "inner"));

  HeldFolder held;
  ASSERT_TRUE(HoldFolder(folder, held));
  // The call replaces the pattern with the name it chose, which the rename below then uses.
  std::string temporary = ".save-XXXXXX";
  const int fd = CreateTemporaryFileIn(held, temporary, false);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteAll(fd, "cells", 5));
  EXPECT_TRUE(RenameIn(held, temporary.c_str(), level.c_str()));
  close(fd);
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolder(held, names));
  // A folder listing comes in no set order. Sorted, the level stands before "inner", and the
  // temporary name must be gone.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{level, "inner"}));
  EntryInfo entry;
  EXPECT_TRUE(ReadEntryIn(held, level.c_str(), entry));
  EXPECT_EQ(entry.size, 5);

  // From here the same file is reached by its path and no longer through the held folder.
  const std::string path = JoinPath(folder, level.c_str());
  EXPECT_TRUE(PathEntryExists(path.c_str()));
  EXPECT_TRUE(ReadEntryFollowed(path.c_str(), entry) && entry.regular);
  ASSERT_TRUE(ListFolderAt(folder, names));
  EXPECT_EQ(names.size(), 2u);
  std::FILE* file = OpenFileStream(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // One read of five bytes leaves three zeros, so the array can be compared as a string.
  char cells[8] = {};
  EXPECT_EQ(std::fread(cells, 1, sizeof cells, file), 5u);
  std::fclose(file);
  EXPECT_EQ(std::string(cells), "cells");
  std::string problem;
  const int input = OpenInputFileIn(held, level.c_str(), problem);
  EXPECT_GE(input, 0) << problem;
  if (input >= 0) close(input);
  std::FILE* stream = OpenInputStream(path.c_str(), problem);
  EXPECT_NE(stream, nullptr) << problem;
  if (stream != nullptr) std::fclose(stream);

  // Bytes that are no UTF-8 name a file only where names are bytes.
  const std::string latin1 = JoinPath(folder, "ch\xE2teau.lvl");
  const int other = CreateNewFile(latin1.c_str(), DefaultFileMode());
  // The creation must succeed on POSIX systems and fail on Windows, where these bytes have no wide
  // form.
  EXPECT_EQ(other >= 0, !kWindowsFileNames);
  if (other >= 0) close(other);

  ASSERT_TRUE(ChangeFolder(folder));
  EXPECT_TRUE(ReadEntryFollowed(level.c_str(), entry));
  // Steps out again, because the paths below start from the parent, and Windows won't remove a
  // folder that is a process's current one.
  ASSERT_TRUE(ChangeFolder(".."));
  // The hold is given up before the folder is removed.
  ReleaseFolder(held);
  EXPECT_TRUE(RemoveFile(path.c_str()));
  // Where this second file was made, it has to go as well, or the folder would not be empty below.
  if (other >= 0) {
    EXPECT_TRUE(RemoveFile(latin1.c_str()));
  }
  // Inner before outer, since only an empty folder can be removed.
  EXPECT_TRUE(RemoveEmptyFolder(JoinPath(folder, "inner")));
  EXPECT_TRUE(RemoveEmptyFolder(folder));
  EXPECT_FALSE(fs::exists(folderPath));
  ChangeFolder(here);
}

}  // namespace
