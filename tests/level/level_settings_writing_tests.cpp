// The length.txt writer: only the width's characters change, and what the
// editor reads back is the new width with the old name.
#include "level/level_settings_writing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "level/level_settings.h"

namespace fs = std::filesystem;

namespace {

// One row serves two tests: the first compares the encoder's bytes, and the last feeds both
// strings to the editor's reader.
struct WidthCase {
  const char* title;
  std::string settings;
  std::string encoded;  // with the width 150
};

// The characters replaced end at the first one that is no digit of the number's base. In
// "0778.lvl" the octal digits are 077 and the 8 starts the name; a bare "1508.lvl" would read as
// 1508, hence the space in the result. The byte-order mark is a literal of its own because a
// hexadecimal escape also takes in the hex digits after it, as it would the 100.
const WidthCase kWidthCases[] = {
    {"decimal and a name", "100 vmr.lvl\n", "150 vmr.lvl\n"},
    {"byte-order mark and CR LF",
     "\xEF\xBB\xBF"
     "100\r\ncastle.lvl\r\n",
     "\xEF\xBB\xBF"
     "150\r\ncastle.lvl\r\n"},
    {"white space kept on both sides", " \t\n 64 \t x.lvl  \n", " \t\n 150 \t x.lvl  \n"},
    {"hexadecimal", "0x64 vmr.lvl", "150 vmr.lvl"},
    {"hexadecimal in capitals", "0X1f vmr.lvl", "150 vmr.lvl"},
    {"octal", "0144\n", "150\n"},
    {"sign", "+100 a.lvl", "150 a.lvl"},
    {"name right after the digits", "100vmr.lvl", "150vmr.lvl"},
    {"name after hex digits", "0x64up.lvl", "150up.lvl"},
    {"only a width", "100", "150"},
    {"octal then a name that starts with 8", "0778.lvl", "150 8.lvl"},
    {"a 0x with no hex digit is the number 0", "0x.lvl", "150x.lvl"},
    {"no width yet: empty", "", "150"},
    {"no width yet: white space", "\n\n", "\n\n150"},
    {"no width yet: a mark", "\xEF\xBB\xBF",
     "\xEF\xBB\xBF"
     "150"},
};

TEST(LevelSettingsWritingTest, OnlyTheWidthsCharactersChange) {
  for (const WidthCase& c : kWidthCases) {
    SCOPED_TRACE(c.title);
    std::string encoded;
    ASSERT_TRUE(EncodeSettingsWidth(c.settings, 150, encoded));
    EXPECT_EQ(encoded, c.encoded);
  }
}

TEST(LevelSettingsWritingTest, NoNumberIsNoWidthToChange) {
  for (const std::string settings : {"abc.lvl", "+", "- 100", "\xEF\xBB\xBF x"}) {
    SCOPED_TRACE(settings);
    // The preset text shows that a refusal leaves the output string alone instead of clearing it.
    std::string encoded = "untouched";
    EXPECT_FALSE(EncodeSettingsWidth(settings, 150, encoded));
    EXPECT_EQ(encoded, "untouched");
  }
}

TEST(LevelSettingsWritingTest, NewSettingsNameTheLevel) {
  EXPECT_EQ(EncodeNewSettings(19, "vmr.lvl"), "19 vmr.lvl\n");
  EXPECT_EQ(EncodeNewSettings(5453, "my level.lvl"), "5453 my level.lvl\n");
}

// What the editor reads from the bytes written: the new width, the name it
// read before.
TEST(LevelSettingsWritingTest, TheEditorReadsTheNewWidthAndTheSameName) {
  // The reader is given no path and finds length.txt in the current folder, so the test moves into
  // a folder of its own.
  const fs::path saved = fs::current_path();
  const fs::path folder = fs::temp_directory_path() / ("quillmoor-settings-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  fs::current_path(folder);
  for (const std::string name : {"vmr.lvl", "castle.lvl", "up.lvl", "8.lvl", "x.lvl"}) {
    std::ofstream(name, std::ios::binary) << "";
  }
  // The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
  // file closed before the reader opens it. A null refusal means the settings were accepted.
  auto read = [](const std::string& bytes, int32_t& width, std::string& name) {
    std::ofstream("length.txt", std::ios::binary | std::ios::trunc) << bytes;
    char found[kLevelFileNameSize] = {};
    width = 0;
    const char* refusal = ReadLevelSettings(width, found);
    name = found;
    return refusal == nullptr;
  };
  for (const WidthCase& c : kWidthCases) {
    SCOPED_TRACE(c.title);
    int32_t widthBefore = 0, widthAfter = 0;
    std::string nameBefore, nameAfter;
    // The rows of widths the editor refuses are written only to be read.
    bool before = read(c.settings, widthBefore, nameBefore);
    ASSERT_TRUE(read(c.encoded, widthAfter, nameAfter));
    EXPECT_EQ(widthAfter, 150);
    if (before) {
      EXPECT_EQ(nameAfter, nameBefore);
    }
  }
  // Windows does not remove a process's current folder, so the old one is restored first.
  fs::current_path(saved);
  fs::remove_all(folder);
}

}  // namespace
