// info, diff and text of the shipped level tool on a table of small levels,
// and text as git's diff.textconv.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

// Each table row holds the files to write, a command line and the answer expected from it. One
// parameterised test plays a row: it writes the files into a folder, runs the tool there, then
// compares exit status, standard output and standard error. Lists of cells are turned into level
// bytes, and for the text command the same kind of list also gives the expected print. The last
// test leaves the table and has git itself start the tool, so it needs a repository set up before
// anything is changed.
struct Cell {
  // Column and row count from 0. Nothing checks them: the row must stay below 12 and the column
  // below the level's width. The value is one byte, 0 to 255.
  int column, row, value;
};

// A well-formed level: width columns of 12 cells, column after column, then
// the end byte.
std::string Level(int width, const std::vector<Cell>& cells = {}) {
  // Zero-filled, so a cell the list doesn't name is tile 0.
  std::string bytes(static_cast<size_t>(width) * 12, '\0');
  // Cell {5, 11, 255} lands at byte 5 * 12 + 11 = 71. When two cells name the same place, the
  // later one wins.
  for (const Cell& cell : cells)
    bytes[static_cast<size_t>(cell.column) * 12 + cell.row] = static_cast<char>(cell.value);
  // Width 20 gives 240 cell bytes and this one, 241 in all. A cell may hold 255 as well, so only
  // its place after the last cell makes a byte the end byte.
  return bytes + '\xFF';
}

// What text prints: a line per row, each cell right-aligned in 3
// characters, one space between cells.
std::string TextOf(int width, const std::vector<Cell>& cells) {
  // Taking the bytes from Level keeps file and expected text on one cell order. The loops below
  // stop at byte width * 12 - 1, so the end byte is not printed.
  std::string bytes = Level(width, cells);
  std::string text;
  // The file runs down the columns but the text runs along the rows, so the row is the outer loop.
  // Cell (2, 1) is byte 25 of the file and the third number of the second line.
  for (int row = 0; row < 12; ++row) {
    for (int column = 0; column < width; ++column) {
      char cell[8];
      // The cast keeps 255 from printing as -1 where char is signed. The longest piece is a space,
      // three digits and the closing null, 5 of the 8 bytes.
      std::snprintf(cell, sizeof cell, column == 0 ? "%3d" : " %3d",
                    static_cast<unsigned char>(bytes[static_cast<size_t>(column) * 12 + row]));
      text += cell;
    }
    text += '\n';
  }
  return text;
}

// The name is taken relative to the test's folder. The bytes are a std::string, whose length is
// stored, so the zero bytes of a level don't end it early.
struct File {
  std::string name, bytes;
};

// Rows set the fields by name, which C++ allows only in the order declared here. A row that gives
// neither a status nor an error text expects exit status 0 and an empty standard error.
struct Case {
  std::string name{};
  std::vector<File> files{};
  // One string for the whole command line, read by a shell: MessagesShowControlBytes relies on
  // $(printf ...) being expanded to put an escape byte in a file name.
  std::string arguments{};
  // The rows expect 0 for success and for equal levels, 1 for levels that differ and 2 for a
  // refusal.
  int exitStatus = 0;
  // Unset means not compared, which is different from an empty string: DiffNotALevel demands that
  // nothing is printed, DiffLastByteNotTheEnd leaves the output open.
  std::optional<std::string> out{};  // exactly, when given
  // Left empty it checks nothing, since any output starts with the empty string.
  std::string outStartsWith{};
  std::string err{};  // exactly
  // When this has entries, err is not compared at all.
  std::vector<std::string> errContains{};
};

// GoogleTest finds this by its name and parameter type and uses it to show a row in its messages;
// without it a Case would be dumped as raw bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// Needs a width of at least 6. In 20 columns it leaves 240 - 3 = 237 cells of tile 0, with columns
// 2 to 5 as the used range. The 255 has the end byte's value but must count as a tile.
const std::vector<Cell> kSome = {{2, 0, 3}, {2, 1, 3}, {5, 11, 255}};

// The numbers in the expected texts hang together. The greatest width, 5453, makes 12 * 5453 + 1 =
// 65437 bytes, the converter's limit. The packed size is 98 more than the size on disk, 241 to 339
// and 13 to 111, whatever width is asked for. A share of 241 / 65437 is about 0.00368, shown as
// 0.4% and, in JSON, as 0.0037.
std::vector<Case> Cases() {
  // Several rows read a file at a width other than its own. Cut from 22 columns to 20, the tile 8
  // in column 21 is gone and 240 zeros remain. Widened from 20 to 22, the old end byte isn't
  // counted as a tile: 263 zeros and one 7 make 264 cells. A 13-byte file at width 19 is padded
  // with 228 - 13 = 215 zeros. In DiffShortFileAtAGivenWidth, byte 12 is column 1, row 0, so the
  // padded file equals the full level.
  return {
      // diff
      {.name = "DiffEqual",
       .files = {{"a.lvl", Level(20, kSome)}, {"b.lvl", Level(20, kSome)}},
       .arguments = "diff a.lvl b.lvl",
       .out = "the levels are equal (20 columns)\n"},
      {.name = "DiffOneCell",
       .files = {{"a.lvl", Level(20)}, {"b.lvl", Level(20, {{3, 5, 17}})}},
       .arguments = "diff a.lvl b.lvl",
       .exitStatus = 1,
       .out = "column 3, row 5: 0 -> 17\n1 cell differs, in column 3\n"},
      {.name = "DiffRunInColumnOrder",
       .files = {{"a.lvl", Level(20, {{2, 11, 4}})},
                 {"b.lvl", Level(20, {{4, 0, 9}, {3, 0, 9}, {2, 0, 9}, {2, 11, 255}})}},
       .arguments = "diff a.lvl b.lvl",
       .exitStatus = 1,
       .out = "column 2, row 0: 0 -> 9\ncolumn 2, row 11: 4 -> 255\ncolumn 3, row 0: 0 -> 9\n"
              "column 4, row 0: 0 -> 9\n4 cells differ, in columns 2 to 4\n"},
      {.name = "DiffWiderAddsColumns",
       .files = {{"a.lvl", Level(20, kSome)}, {"b.lvl", Level(22, {{2, 0, 3}, {2, 1, 3}, {5, 11, 255}, {21, 3, 1}})}},
       .arguments = "diff a.lvl b.lvl",
       .exitStatus = 1,
       .out = "a.lvl is 20 columns wide, b.lvl 22: columns 0 to 19 are compared\ncolumns 20 to 21 added\n"
              "no cell differs in the common columns; columns 20 to 21 added\n"},
      {.name = "DiffNarrowerRemovesColumns",
       .files = {{"a.lvl", Level(21, {{0, 0, 5}})}, {"b.lvl", Level(20)}},
       .arguments = "diff a.lvl b.lvl",
       .exitStatus = 1,
       .out = "a.lvl is 21 columns wide, b.lvl 20: columns 0 to 19 are compared\ncolumn 0, row 0: 5 -> 0\n"
              "column 20 removed\n1 cell differs, in column 0; column 20 removed\n"},
      {.name = "DiffNotALevel",
       .files = {{"a.lvl", Level(20)}, {"b.lvl", "hello"}},
       .arguments = "diff a.lvl b.lvl",
       .exitStatus = 2,
       .out = "",
       .err = "level-tool: b.lvl: not a well-formed level (5 bytes, not 12 x a width from 19 to 5453, plus 1); "
              "give its width with --width W\n"},
      {.name = "DiffLastByteNotTheEnd",
       .files = {{"a.lvl", Level(20)}, {"b.lvl", std::string(241, '\0')}},
       .arguments = "diff a.lvl b.lvl",
       .exitStatus = 2,
       .err = "level-tool: b.lvl: not a well-formed level (its last byte is not the end byte 0xFF); "
              "give its width with --width W\n"},
      {.name = "DiffShortFileAtAGivenWidth",
       .files = {{"a.lvl", Level(20, {{1, 0, 7}})}, {"b.lvl", std::string(12, '\0') + '\x07'}},
       .arguments = "diff --width 20 a.lvl b.lvl",
       .out = "the levels are equal (20 columns)\n"},
      {.name = "DiffMissingFile",
       .files = {{"a.lvl", Level(20)}},
       .arguments = "diff a.lvl gone.lvl",
       .exitStatus = 2,
       .err = "level-tool: gone.lvl: cannot be opened (No such file or directory)\n"},
      // info
      {.name = "InfoFromLengthText",
       .files = {{"length.txt", "20 some.lvl\n"}, {"some.lvl", Level(20, kSome)}},
       .arguments = "info",
       .out = "file: some.lvl\nwidth: 20 columns (from length.txt)\nsize on disk: 241 bytes\nwell-formed: yes\n"
              "packed: abcd.89s would have 339 bytes; the level takes 0.4% of the 65437 level bytes the converter "
              "packs at most\n"
              "columns holding a tile other than 0: 2 to 5\ncells per tile:\n  tile   0: 237\n  tile   3: 2\n"
              "  tile 255: 1\n"},
      {.name = "InfoOctalWidthSaysSo",
       .files = {{"length.txt", "024 some.lvl\n"}, {"some.lvl", Level(20, kSome)}},
       .arguments = "info",
       .out = "file: some.lvl\nwidth: 20 columns (from length.txt) (\"024\": a leading 0 means octal)\n"
              "size on disk: 241 bytes\nwell-formed: yes\n"
              "packed: abcd.89s would have 339 bytes; the level takes 0.4% of the 65437 level bytes the converter "
              "packs at most\n"
              "columns holding a tile other than 0: 2 to 5\n"
              "cells per tile:\n  tile   0: 237\n  tile   3: 2\n  tile 255: 1\n"},
      {.name = "InfoLevelInAMissingFolderIsRefused",
       .files = {{"length.txt", "20 levels/a.lvl\n"}},
       .arguments = "info",
       .exitStatus = 2,
       .err = "level-tool: length.txt: the folder \"levels\" of \"levels/a.lvl\" does not exist FAILED\n"},
      {.name = "InfoOtherWidthIsCut",
       .files = {{"length.txt", "20\n"}, {"vmr.lvl", Level(22, {{21, 0, 8}})}},
       .arguments = "info",
       .out = "file: vmr.lvl\nwidth: 20 columns (from length.txt)\nsize on disk: 265 bytes\n"
              "well-formed: no: it has 265 bytes; a level of width 20 has 241 (it is a well-formed level of width 22)\n"
              "packed: abcd.89s would have 363 bytes; the level takes 0.4% of the 65437 level bytes the converter "
              "packs at most\n"
              "columns holding a tile other than 0: none\ncells per tile:\n  tile   0: 240\n"},
      {.name = "InfoWideningKeepsTheEndByteOut",
       .files = {{"length.txt", "22\n"}, {"vmr.lvl", Level(20, {{3, 0, 7}})}},
       .arguments = "info vmr.lvl",
       .out = "file: vmr.lvl\nwidth: 22 columns (from length.txt)\nsize on disk: 241 bytes\n"
              "well-formed: no: it has 241 bytes; a level of width 22 has 265 (it is a well-formed level of width 20)\n"
              "packed: abcd.89s would have 339 bytes; the level takes 0.4% of the 65437 level bytes the converter "
              "packs at most\n"
              "columns holding a tile other than 0: 3 to 3\ncells per tile:\n  tile   0: 263\n  tile   7: 1\n"},
      {.name = "InfoShortFileIsPadded",
       .files = {{"short.lvl", std::string(13, '\x02')}},
       .arguments = "info short.lvl --width 19",
       .out = "file: short.lvl\nwidth: 19 columns (from --width)\nsize on disk: 13 bytes\n"
              "well-formed: no: it has 13 bytes; a level of width 19 has 229\n"
              "packed: abcd.89s would have 111 bytes; the level takes 0.0% of the 65437 level bytes the converter "
              "packs at most\n"
              "columns holding a tile other than 0: 0 to 1\ncells per tile:\n  tile   0: 215\n  tile   2: 13\n"},
      {.name = "InfoLastByteNotTheEnd",
       .files = {{"vmr.lvl", std::string(241, '\0')}},
       .arguments = "info --width=20",
       .outStartsWith = "file: vmr.lvl\nwidth: 20 columns (from --width)\nsize on disk: 241 bytes\n"
                        "well-formed: no: its last byte is 0x00, not the end byte 0xFF\n"},
      {.name = "InfoJson",
       .files = {{"length.txt", "20 some.lvl\n"}, {"some.lvl", Level(20, kSome)}},
       .arguments = "info --json",
       .out = "{\n  \"file\": \"some.lvl\",\n  \"kind\": \"level\",\n  \"width\": 20,\n  \"widthFrom\": "
              "\"length.txt\",\n  \"exists\": true,\n"
              "  \"sizeOnDisk\": 241,\n  \"sizeIsAtLeast\": false,\n  \"wellFormed\": true,\n  \"problem\": null,\n"
              "  \"calcFileSize\": 339,\n  \"calcShare\": 0.0037,\n"
              "  \"tileCounts\": {\"0\": 237, \"3\": 2, \"255\": 1},\n  \"firstUsedColumn\": 2,\n"
              "  \"lastUsedColumn\": 5\n}\n"},
      {.name = "InfoCountsLineUpTheTileNumbers",
       .files = {{"length.txt", "20 some.lvl\n"},
                 {"some.lvl", Level(20, {{0, 0, 10}, {1, 0, 42}, {1, 1, 42}, {2, 0, 99}, {3, 5, 100}})}},
       .arguments = "info",
       .out = "file: some.lvl\nwidth: 20 columns (from length.txt)\nsize on disk: 241 bytes\nwell-formed: yes\n"
              "packed: abcd.89s would have 339 bytes; the level takes 0.4% of the 65437 level bytes the converter "
              "packs at most\n"
              "columns holding a tile other than 0: 0 to 3\ncells per tile:\n  tile   0: 235\n  tile  10: 1\n"
              "  tile  42: 2\n  tile  99: 1\n  tile 100: 1\n"},
      {.name = "InfoMissingDefaultLevel",
       .arguments = "info",
       .out = "file: vmr.lvl\nwidth: 100 columns (the editor's default: there is no length.txt here)\n"
              "size on disk: no such file\n"
              "well-formed: no: there is no such file; the editor starts it as an empty level\n"
              "columns holding a tile other than 0: none\ncells per tile:\n  tile   0: 1200\n"},
      {.name = "InfoMissingNamedFile",
       .arguments = "info typo.lvl",
       .exitStatus = 2,
       .err = "level-tool: typo.lvl: cannot be opened (No such file or directory)\n"},
      {.name = "InfoRefusedLengthText",
       .files = {{"length.txt", "abc\n"}},
       .arguments = "info",
       .exitStatus = 2,
       .errContains = {"level-tool: length.txt: ", "FAILED\n"}},
      {.name = "InfoOfAFolder",
       .files = {{"length.txt", "20 some.lvl\n"}},
       .arguments = "info /",
       .exitStatus = 2,
       .err = "level-tool: /: cannot be read (Is a directory)\n"},
      // text
      {.name = "TextOneLinePerRow",
       .files = {{"a.lvl", Level(19, {{0, 0, 1}, {18, 11, 255}, {3, 5, 42}})}},
       .arguments = "text a.lvl",
       .out = TextOf(19, {{0, 0, 1}, {18, 11, 255}, {3, 5, 42}})},
      {.name = "TextNotALevel",
       .files = {{"a.txt", "hello"}},
       .arguments = "text a.txt",
       .exitStatus = 2,
       .errContains = {"level-tool: a.txt: not a well-formed level"}},
      {.name = "TextAnyFileOfALevel",
       .files = {{"a.lvl", Level(19, {{3, 5, 42}})}},
       .arguments = "text --any-file a.lvl",
       .out = TextOf(19, {{3, 5, 42}})},
      {.name = "TextAnyFileShowsTheBytes",
       .files = {{"a.txt", "hello"}},
       .arguments = "text a.txt --any-file",
       .out = "not a well-formed level (5 bytes, not 12 x a width from 19 to 5453, plus 1)\n104\n101\n108\n108\n111\n"
              "  -\n  -\n  -\n  -\n  -\n  -\n  -\n"},
      {.name = "TextAnyFileOfAnEmptyFile",
       .files = {{"a.lvl", ""}},
       .arguments = "text --any-file a.lvl",
       .out = "not a well-formed level (0 bytes, not 12 x a width from 19 to 5453, plus 1)\n"},
      {.name = "TextAnyFileMissing",
       .arguments = "text --any-file gone.lvl",
       .exitStatus = 2,
       .err = "level-tool: gone.lvl: cannot be opened (No such file or directory)\n"},
      {.name = "InfoJsonWithoutLengthText",
       .files = {{"vmr.lvl", Level(100)}},
       .arguments = "info --json",
       .outStartsWith =
           "{\n  \"file\": \"vmr.lvl\",\n  \"kind\": \"level\",\n  \"width\": 100,\n  \"widthFrom\": \"default\",\n"},
      {.name = "NamesShowTheirControlBytes",
       .files = {{"length.txt", "20 a\x1b[1mb.lvl"}},
       .arguments = "info",
       .outStartsWith = "file: a\\x1B[1mb.lvl\nwidth: 20 columns (from length.txt)\nsize on disk: no such file\n"},
      {.name = "MessagesShowControlBytes",
       .arguments = "text \"$(printf 'a\\033b')\"",
       .exitStatus = 2,
       .err = "level-tool: a\\x1Bb: cannot be opened (No such file or directory)\n"},
      // the command line
      {.name = "NoCommand",
       .arguments = "",
       .exitStatus = 2,
       .err = "level-tool: no command given; try \"level-tool --help\"\n"},
      {.name = "Version", .arguments = "--version", .out = "level-tool 0.1.0\n"},
      {.name = "HelpAfterACommand", .arguments = "diff --help", .outStartsWith = "usage: level-tool COMMAND"},
      {.name = "UnknownOption",
       .arguments = "info --colour",
       .exitStatus = 2,
       .err = "level-tool: unknown option \"--colour\"; see \"level-tool --help\"\n"},
      {.name = "OptionOfAnotherCommand",
       .arguments = "diff a b --json",
       .exitStatus = 2,
       .err = "level-tool: --json is not an option of diff\n"},
      {.name = "WidthOutOfRange",
       .arguments = "text a.lvl --width 5454",
       .exitStatus = 2,
       .err = "level-tool: --width needs a whole number from 19 to 5453, not \"5454\"\n"},
      {.name = "ColumnsBackwards",
       .arguments = "picture -o x.png --columns 9:2",
       .exitStatus = 2,
       .err = "level-tool: --columns 9:2: the first column comes after the last\n"},
  };
}

// Holds no state of its own: what a row needs is made inside the test body, so rows don't depend
// on each other or on their order.
class Report : public ::testing::TestWithParam<Case> {};

// Rows whose names can't exist on Windows, so level-tool.exe under wine
// answers otherwise.
bool LinuxOnlyRow(const std::string& name) {
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  // Matched by the name text, so a row renamed in Cases() must be renamed here too, or it would
  // run under wine.
  return name == "NamesShowTheirControlBytes" || name == "MessagesShowControlBytes";
#else
  (void)name;
  return false;
#endif
}

// The checks are EXPECTs, so a wrong exit status doesn't hide what the two output streams held.
TEST_P(Report, Run) {
  const Case& row = GetParam();
  // The skip returns from the test at once, before any file is written under a name Windows
  // refuses.
  if (LinuxOnlyRow(row.name)) GTEST_SKIP() << "Linux only: Windows file names can't hold control bytes";
  Folder folder;
  // A row without files leaves the folder without length.txt and level, which
  // InfoMissingDefaultLevel needs to reach the default width of 100.
  for (const File& file : row.files) WriteText(folder.At(file.name), file.bytes);
  ToolResult result = RunTool(folder, row.arguments);
  EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
  if (row.out) {
    EXPECT_EQ(result.out, *row.out);
  }
  EXPECT_TRUE(result.out.starts_with(row.outStartsWith)) << result.out;
  if (row.errContains.empty()) {
    EXPECT_EQ(result.err, row.err);
  } else {
    // The parts are looked for one by one, so text between them is free: InfoRefusedLengthText
    // fixes the file name and the closing FAILED but not the reason given.
    for (const std::string& part : row.errContains) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
  }
}

// The row's name becomes the last part of the test's name, as in Table/Report.Run/DiffEqual.
// GoogleTest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Report, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The set-up of docs/level-tool.md: git shows a changed level as the rows that changed,
// and a file that is no level doesn't stop the log.
TEST(TextConv, GitDiffShowsTheChangedRow) {
  // A shell that finds no git returns a non-zero status too, so the test is skipped there and
  // doesn't fail.
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git";
  Folder folder;
  WriteText(folder.At("level.lvl"), Level(19, kSome));
  // Git gives up when a textconv program fails, so --any-file has to answer for this file with
  // exit status 0.
  WriteText(folder.At("empty.lvl"), "");
  // The driver name here must be the one in the diff.quillmoor-level.textconv setting below, or
  // git would treat the levels as plain binary files.
  WriteText(folder.At(".gitattributes"), "*.lvl diff=quillmoor-level\n");
  // A prefix for each git call, ending in a space for the subcommand. The cd is repeated within
  // one shell line, so the folder's path must be absolute, and it may hold no single quote. The
  // name and email let the commit work where git has no user set up.
  const std::string git = "cd '" + folder.path + "' && git -c user.name=t -c user.email=t@t ";
  // Joined with &&, so any failing step makes the status non-zero. The setting goes into this
  // repository's own configuration, not the user's. Git hands the value to a shell with a file
  // name added at the end, so the tool's path may hold no space.
  ASSERT_EQ(
      std::system((git + "init -q . && " + git + "config diff.quillmoor-level.textconv '" + QUILLMOOR_LEVEL_TOOL_PATH +
                   " text --any-file' && " + git + "add -A && " + git + "commit -qm one")
                      .c_str()),
      0);
  // The first commit has no parent, so log -p shows each converted line as added, with a plus in
  // front. Without --no-color, colour codes could split the text searched for.
  ASSERT_EQ(std::system((git + "log -p --no-color > .log").c_str()), 0);
  EXPECT_NE(ReadText(folder.At(".log")).find("+not a well-formed level (0 bytes"), std::string::npos);
  // The same cells as kSome and one more: column 7, row 1 goes from 0 to 9. That is the eighth
  // number on the second line of the text.
  WriteText(folder.At("level.lvl"), Level(19, {{2, 0, 3}, {2, 1, 3}, {5, 11, 255}, {7, 1, 9}}));
  // Compares the working file with the committed one. -U0 leaves out the unchanged lines around
  // the change, so the hunk is a single line and its header has no line counts.
  ASSERT_EQ(std::system((git + "diff --no-color -U0 level.lvl > .diff").c_str()), 0);
  std::string diff = ReadText(folder.At(".diff"));
  EXPECT_NE(diff.find("@@ -2 +2 @@"), std::string::npos) << diff;
  // The first eight cells of row 1, each three characters wide; the 3 in column 2 is on both
  // lines, and only column 7 tells old from new.
  EXPECT_NE(diff.find("-  0   0   3   0   0   0   0   0"), std::string::npos) << diff;
  EXPECT_NE(diff.find("+  0   0   3   0   0   0   0   9"), std::string::npos) << diff;
}

}  // namespace
}  // namespace level_tool_test
