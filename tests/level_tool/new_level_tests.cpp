// level-tool new, run as a user runs it: the folder it makes, what it
// refuses (and that a refusal writes nothing), and the editor starting an
// empty level in the folder made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

// Reads the expected bytes from the demo folder set at build time, so the tests hold no copy of
// the images.
std::string DemoFile(const char* name) { return ReadText(std::string(QUILLMOOR_DEMO_DIR) + "/" + name); }

// The names in a folder, sorted; empty when there is no folder.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code, a missing folder gives an iterator already at its end instead of an
  // exception, so the list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified. Sorting goes by byte value, so capitals come first: EDIT.BMP,
  // EX.BMP, length.txt.
  std::sort(names.begin(), names.end());
  return names;
}

struct MadeCase {
  const char* name;
  const char* arguments;
  const char* settings;  // length.txt written
  std::string level;     // the level file written
  size_t width;          // its width
};

class NewLevelMade : public testing::TestWithParam<MadeCase> {};

TEST_P(NewLevelMade, HoldsTheDemoImagesLengthTextAndAnEmptyLevel) {
  const MadeCase& row = GetParam();
  Folder folder;
  ToolResult result = RunTool(folder, std::string("new ") + row.arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("To edit it, start the editor there:\n  "), std::string::npos) << result.out;
  const std::string made = folder.At("levels/mine");
  std::vector<std::string> expected = {"EDIT.BMP", "EX.BMP", row.level, "length.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(made), expected);
  EXPECT_EQ(ReadText(made + "/EX.BMP"), DemoFile("EX.BMP"));
  EXPECT_EQ(ReadText(made + "/EDIT.BMP"), DemoFile("EDIT.BMP"));
  EXPECT_EQ(ReadText(made + "/length.txt"), row.settings);
  EXPECT_EQ(ReadText(made + "/" + row.level), std::string(row.width * 12, '\0') + '\xFF');
}

INSTANTIATE_TEST_SUITE_P(Rows, NewLevelMade,
                         testing::Values(MadeCase{"Defaults", "levels/mine", "100 vmr.lvl\n", "vmr.lvl", 100},
                                         MadeCase{"WidthAndName", "levels/mine --width 40 --level castle.lvl",
                                                  "40 castle.lvl\n", "castle.lvl", 40},
                                         MadeCase{"OptionsFirst", "--width=19 --level=a.lvl levels/mine", "19 a.lvl\n",
                                                  "a.lvl", 19}),
                         [](const testing::TestParamInfo<MadeCase>& info) { return info.param.name; });

// One refused command line. Rows with a file present mostly aim at kit, which exists beforehand;
// rows with bad arguments mostly aim at fresh, which must not come into being.
struct RefusedCase {
  const char* name;
  const char* present;  // a file in the folder before, or ""
  const char* arguments;
  const char* environment;
  const char* err;  // what the message holds
};

class NewLevelRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(NewLevelRefused, SaysWhyAndWritesNothing) {
  const RefusedCase& row = GetParam();
  Folder folder;
  std::filesystem::create_directory(folder.At("kit"));
  if (row.present[0] != 0) WriteText(folder.At("kit/") + row.present, "mine\n");
  // Taken after the row's own file is written, so the later comparison shows only what the command
  // changed.
  std::vector<std::string> before = Entries(folder.At("kit"));
  ToolResult result = RunTool(folder, std::string("new ") + row.arguments, row.environment);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  // A part of the message is enough, so a row can leave out the prefix and the advice that
  // follows.
  EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
  EXPECT_EQ(Entries(folder.At("kit")), before);
  // Entries compares names alone; an overwritten file would keep its name, so its text is checked
  // too.
  if (row.present[0] != 0) {
    EXPECT_EQ(ReadText(folder.At("kit/") + row.present), "mine\n");
  }
  EXPECT_FALSE(std::filesystem::exists(folder.At("fresh")));
}

// Names match in any case: Castle.LVL blocks --level castle.lvl, and the message gives the name
// found in the folder. Ex.Bmp is likewise taken for the sheet. Width 18 is one below the limit,
// and NoDemo shows that the images are looked for before the folder is made.
INSTANTIATE_TEST_SUITE_P(
    Rows, NewLevelRefused,
    testing::Values(
        RefusedCase{"SheetThere", "EX.BMP", "kit", "", "level-tool: kit already holds EX.BMP; "},
        RefusedCase{"SheetInAnotherCase", "ex.bmp", "kit", "", "kit already holds ex.bmp"},
        RefusedCase{"SettingsThere", "length.txt", "kit --width 30", "", "kit already holds length.txt"},
        RefusedCase{"LevelThere", "vmr.lvl", "kit", "", "kit already holds vmr.lvl"},
        RefusedCase{"NamedLevelThere", "Castle.LVL", "kit --level castle.lvl", "", "kit already holds Castle.LVL"},
        RefusedCase{"NotAFolder", "x.txt", "kit/x.txt/y", "", "kit/x.txt/y: the folder cannot be made"},
        RefusedCase{"LevelOutside", "", "fresh --level ../x.lvl", "",
                    "--level: the level file must be inside this folder: \"../x.lvl\""},
        RefusedCase{"LevelIsTheSheet", "", "fresh --level Ex.Bmp", "", "is one of the kit's own files"},
        RefusedCase{"WidthTooSmall", "", "fresh --width 18", "", "--width needs a whole number from 19 to 5453"},
        RefusedCase{"NoFolder", "", "", "", "new needs one folder"},
        RefusedCase{"TwoFolders", "", "fresh other", "", "new needs one folder"},
        RefusedCase{"OptionOfAnother", "", "fresh --grid", "", "--grid is not an option of new"},
        RefusedCase{"NoDemo", "", "fresh", "QUILLMOOR_DEMO=/nonexistent",
                    "the demo's EX.BMP and EDIT.BMP are not in \"/nonexistent\" (QUILLMOOR_DEMO); set QUILLMOOR_DEMO"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A plain file in the way of the folder is no folder.
TEST(NewLevel, RefusesAFileWhereTheFolderGoes) {
  Folder folder;
  WriteText(folder.At("kit"), "x");
  ToolResult result = RunTool(folder, "new kit");
  EXPECT_EQ(result.exitStatus, 2);
  // Compared whole, unlike the table rows, so this pins the prefix and the line end as well.
  EXPECT_EQ(result.err, "level-tool: kit: is not a folder\n");
  EXPECT_EQ(ReadText(folder.At("kit")), "x");
}

// A folder that can be written but not listed (mode 333) may hold a level
// that can't be seen: new refuses it rather than write over what it holds.
TEST(NewLevel, RefusesAFolderItCannotList) {
  // Under wine only the prefix's owner may run a program, and Windows has no
  // such folders.
  if (kUnderWine) GTEST_SKIP() << "Linux only: permission bits";
  for (bool holdsLevel : {true, false}) {
    SCOPED_TRACE(holdsLevel ? "a folder holding a level" : "an empty folder");
    Folder folder;
    std::string skip;
    const std::string tool = AsOrdinaryUser(folder, QUILLMOOR_LEVEL_TOOL_PATH, skip);
    if (tool.empty()) GTEST_SKIP() << skip;
    std::filesystem::create_directory(folder.At("demo"));
    for (const char* name : {"EX.BMP", "EDIT.BMP"}) {
      std::filesystem::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, folder.At("demo/") + name);
    }
    std::filesystem::create_directory(folder.At("kit"));
    if (holdsLevel) {
      for (const char* name : {"length.txt", "EX.BMP", "vmr.lvl"}) WriteText(folder.At("kit/") + name, "mine\n");
    }
    const std::vector<std::string> before = Entries(folder.At("kit"));
    std::filesystem::permissions(folder.At("kit"), std::filesystem::perms(0333));
    ToolResult result = RunProgram(folder, tool, "new kit", "QUILLMOOR_DEMO=\"$PWD/demo\"");
    std::filesystem::permissions(folder.At("kit"), std::filesystem::perms(0755));
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "level-tool: kit: the folder cannot be listed (Permission denied), so new can't tell whether it holds "
              "a level already (nothing was written)\n");
    EXPECT_EQ(Entries(folder.At("kit")), before);
    for (const std::string& name : before) EXPECT_EQ(ReadText(folder.At("kit/") + name), "mine\n") << name;
  }
}

// The demo's images pass the rules of a level folder's: a FIFO would hang
// the copy and a device (a link to /dev/zero) fill the disk, so either is
// refused without being opened, and nothing is made.
TEST(NewLevel, RefusesDemoImagesThatAreNoFiles) {
  if (kUnderWine) GTEST_SKIP() << "Linux only: FIFOs and /dev/zero";
  struct DemoCase {
    const char* title;
    const char* image;
    void (*make)(const std::string& path);
    const char* kind;
  };
  const DemoCase cases[] = {
      {"a FIFO", "EX.BMP", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
      {"a link to a device", "EDIT.BMP",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, "a character device"},
  };
  for (const DemoCase& c : cases) {
    SCOPED_TRACE(c.title);
    Folder folder;
    std::filesystem::create_directory(folder.At("demo"));
    WriteText(folder.At("demo/EX.BMP"), "sheet");
    WriteText(folder.At("demo/EDIT.BMP"), "images");
    std::filesystem::remove(folder.At("demo/") + c.image);
    c.make(folder.At("demo/") + c.image);
    ToolResult result = RunTool(folder, "new made", "QUILLMOOR_DEMO=\"$PWD/demo\"");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "level-tool: " + folder.At("demo/") + c.image + " is " + c.kind +
                              ", not a file; new copies the demo's images only from files (nothing was written)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.At("made")));
  }
}

// QUILLMOOR_DEMO points a scratch install at its own images.
TEST(NewLevel, TakesTheImagesFromQuillmoorDemo) {
  Folder folder;
  std::filesystem::create_directory(folder.At("demo"));
  // These short texts are not bitmaps, so the test shows that the files are copied as they are,
  // and that they don't come from the built-in demo folder.
  WriteText(folder.At("demo/EX.BMP"), "sheet");
  WriteText(folder.At("demo/EDIT.BMP"), "images");
  // $PWD stays in the string as written; the shell that runs the command has to expand it, and the
  // quotes keep a path with spaces in one piece.
  ToolResult result = RunTool(folder, "new made", "QUILLMOOR_DEMO=\"$PWD/demo\"");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadText(folder.At("made/EX.BMP")), "sheet");
  EXPECT_EQ(ReadText(folder.At("made/EDIT.BMP")), "images");
}

// The folder made is one the editor starts in, with the command new prints
// and without a box: an empty level of the width asked for, saved under the
// name asked for.
TEST(NewLevel, TheEditorStartsThereWithTheCommandItPrints) {
  Folder folder;
  ToolResult result = RunTool(folder, "new 'my levels/made' --width 25 --level first.lvl");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string marker = "To edit it, start the editor there:\n  ";
  size_t at = result.out.find(marker);
  ASSERT_NE(at, std::string::npos) << result.out;
  std::string command = result.out.substr(at + marker.size());
  ASSERT_TRUE(command.ends_with("\n")) << command;
  command.pop_back();
  WriteText(folder.At("play.txt"), "press 0\nwait 2\nrelease 0\nwait 1\n");
  std::filesystem::create_directory(folder.At("temp"));
  std::filesystem::create_directory(folder.At("output"));
  e2e::RunResult run;
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  // The command is cmd's, with the kit's Windows paths: the folder it names
  // is given to the editor under wine.
  EXPECT_TRUE(command.ends_with("\\my levels\\made\"")) << command;
  run = e2e::RunEditor(folder.path, folder.At("play.txt"), folder.At("temp"), folder.At("output"), "", "",
                       "'my levels/made'");
#else
  // Typed as printed, from another folder.
  const std::string shell = "cd '" + folder.At("temp") + "' && QUILLMOOR_SCRIPT='" + folder.At("play.txt") + "' " +
                            command + " 2>'" + folder.At("output/stderr.txt") + "'";
  int status = std::system(shell.c_str());
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.standardError = ReadText(folder.At("output/stderr.txt"));
#endif
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  // No box, no notice: the level is there, as length.txt says.
  EXPECT_EQ(run.standardError, "");
  std::string level = ReadText(folder.At("my levels/made/first.lvl"));
  ASSERT_EQ(level.size(), 25u * 12 + 1);
  EXPECT_EQ(level.back(), '\xFF');
  // The one cell painted under the cursor holds a tile; every other is 0.
  size_t painted = 0;
  for (size_t index = 0; index + 1 < level.size(); ++index) painted += level[index] != 0;
  EXPECT_EQ(painted, 1u);
}

}  // namespace
}  // namespace level_tool_test
