// Blocks between levels through the scripted backend's own clipboard: a copy
// goes there as the level tool's text, a block handed over as a text editor
// or the level tool writes it pastes, text that is no block or over 1 MiB is
// ignored with a notice; and the block copied last outlives its editor, for
// the next one to paste.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "edit/small_font.h"
#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/script_builder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kNoticeTop = 388;

// The text of cells (column, row) to (toColumn, toRow) of level, as the
// level tool writes a level: a line a row, each tile in 3 characters with a
// blank between.
std::string BlockText(const Level& level, int column, int row, int toColumn, int toRow) {
  std::string text;
  for (int r = row; r <= toRow; ++r) {
    for (int c = column; c <= toColumn; ++c) {
      char cell[8];
      std::snprintf(cell, sizeof cell, c == column ? "%3d" : " %3d", level.Get(c, r));
      text += cell;
    }
    text += '\n';
  }
  return text;
}

// The rows of text put at (atColumn, atRow), as far as the level reaches.
void PlaceRows(Level& level, const std::vector<std::vector<int>>& rows, int atColumn, int atRow) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) level.Set(atColumn + int(c), atRow + int(r), rows[r][c]);
  }
}

void Place(Level& level, const Level& from, int column, int row, int toColumn, int toRow, int atColumn, int atRow) {
  for (int c = column; c <= toColumn; ++c) {
    for (int r = row; r <= toRow; ++r) level.Set(atColumn + c - column, atRow + r - row, from.Get(c, r));
  }
}

std::string ReadText(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(path, bytes)) return "(no file)";
  return std::string(bytes.begin(), bytes.end());
}

// The notice line as the editor's font draws it, in the palette entry
// farthest from the background's colour.
Image ExpectedNotice(const std::string& text) {
  const std::vector<Rgb> palette = FixturePalette();
  int farthest = 0, distance = -1;
  for (int i = 0; i < 256; ++i) {
    const int red = palette[i].red - palette[kFillIndex].red, green = palette[i].green - palette[kFillIndex].green,
              blue = palette[i].blue - palette[kFillIndex].blue;
    if (red * red + green * green + blue * blue > distance) {
      distance = red * red + green * green + blue * blue;
      farthest = i;
    }
  }
  Image line{kScreenWidth, 16, std::vector<std::uint8_t>(kScreenWidth * 16, kFillIndex)};
  DrawText(line.pixels.data(), kScreenWidth, kScreenWidth, 16, 8, 0, text.c_str(), static_cast<std::uint8_t>(farthest),
           2);
  return line;
}

Image NoticeOf(const Frame& frame) {
  return {kScreenWidth, 16,
          std::vector<std::uint8_t>(frame.image.pixels.begin() + kNoticeTop * kScreenWidth,
                                    frame.image.pixels.begin() + (kNoticeTop + 16) * kScreenWidth)};
}

// Plays the script on the level in folders.work ("@" stands for the root
// folder, where the dumps and the clipboard's files go); the user's state is
// folders.state, which runs on the same folders share.
RunResult Play(const RunFolders& folders, const Level& level, const Script& script) {
  WriteFixtures(folders.work, std::to_string(level.width) + " vmr.lvl\n");
  WriteFile(folders.work + "/vmr.lvl", LevelFileBytes(level));
  std::string text = script.text;
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, folders.root + "/");
  }
  WriteTextFile(folders.root + "/script.txt", text);
  return RunEditor(folders.work, folders.root + "/script.txt", folders.temp, folders.root, "",
                   "QUILLMOOR_NOTICE_MS=600000");
}

Level Saved(const RunFolders& folders, int width) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadFile(folders.work + "/vmr.lvl", bytes));
  return ReadLevelBytes(bytes, width);
}

Level Pattern(int width) { return ReadLevelBytes(MakeLevelFile(width), width); }

struct Case {
  std::string name;
  std::string clipboard;  // the clipboard's text at start, when not empty
  Script script;          // its dump "@notice" is the frame whose notice is judged
  std::string notice;
  std::function<Level(const Level&)> saved;
  std::string clipboardAfter = "";  // the clipboard's text at the end, when not empty
  // Nothing is to float: under wine, where every run shares one user's
  // folder, another row's kept block would.
  bool nothingKept = false;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

std::vector<Case> Cases() {
  const Level loaded = Pattern(100);
  const std::string huge = "1 2\n" + std::string(1 << 20, ' ');
  return {
      {"CopyPutsTheBlockThere", "", Script().Select(2, 1, 4, 3).Key("ctrl+c").Line("dump @notice"),
       "3 x 3 cells copied", [](const Level& level) { return level; }, BlockText(loaded, 2, 1, 4, 3)},
      {"CutPutsTheBlockThere", "", Script().Select(2, 1, 4, 3).Key("ctrl+x").Line("dump @notice"), "3 x 3 cells cut",
       [](const Level& level) {
         Level cut = level;
         for (int c = 2; c <= 4; ++c) {
           for (int r = 1; r <= 3; ++r) cut.Set(c, r, 0);
         }
         return cut;
       },
       BlockText(loaded, 2, 1, 4, 3)},
      // As a text editor may hand it over: tabs, runs of blanks, CR LF.
      {"PasteTakesTheClipboardsBlock", "1 2\t3\r\n4  5 6\r\n",
       Script().To(10, 5).Key("ctrl+v").Line("dump @notice").Click(0), "3 x 2 cells float: a left click places them",
       [](const Level& level) {
         Level placed = level;
         PlaceRows(placed, {{1, 2, 3}, {4, 5, 6}}, 10, 5);
         return placed;
       }},
      // The clipboard's block comes before the one copied in this run.
      {"TheClipboardComesFirst", "",
       Script().Select(2, 1, 4, 3).Key("ctrl+c").Line("set-clipboard @nine").To(10, 5).Key("ctrl+v").Click(0), "",
       [](const Level& level) {
         Level placed = level;
         placed.Set(10, 5, 9);
         return placed;
       }},
      // Text that is no block floats nothing, and the click paints.
      {"NoBlockIsSaid", "1 2\n3\n", Script().To(6, 6).Key("ctrl+v").Line("dump @notice").Click(0),
       "clipboard: no block (line 2 has 1 number, not 2)",
       [](const Level& level) {
         Level painted = level;
         painted.Set(6, 6, 1);
         return painted;
       },
       "1 2\n3\n", true},
      // The block copied last floats instead, the notice says why the text
      // was none, and the text stays as it is.
      {"NoBlockFallsBackToTheLastCopied", "",
       Script()
           .Select(2, 1, 4, 3)
           .Key("ctrl+c")
           .Line("set-clipboard @word")
           .To(10, 5)
           .Key("ctrl+v")
           .Line("dump @notice")
           .Click(0),
       "clipboard: no block (not a number on line 1)",
       [loaded](const Level& level) {
         Level placed = level;
         Place(placed, loaded, 2, 1, 4, 3, 10, 5);
         return placed;
       },
       "https://example.org/castle\n"},
      {"OverAMiBIsDropped", huge, Script().To(6, 6).Key("ctrl+v").Line("dump @notice").Click(0),
       "clipboard: no block (over 1 MiB of text)",
       [](const Level& level) {
         Level painted = level;
         painted.Set(6, 6, 1);
         return painted;
       },
       "", true},
  };
}

class BetweenLevels : public testing::TestWithParam<Case> {};

TEST_P(BetweenLevels, Run) {
  const Case& row = GetParam();
#ifdef QUILLMOOR_EDITOR_UNDER_WINE
  if (row.nothingKept) GTEST_SKIP() << "every run under wine shares one user's kept block";
#endif
  const RunFolders folders = MakeRunFolders();
  WriteTextFile(folders.root + "/nine", "9");
  WriteTextFile(folders.root + "/word", "https://example.org/castle\n");
  Script script;
  if (!row.clipboard.empty()) {
    WriteTextFile(folders.root + "/given", row.clipboard);
    script.Line("set-clipboard @given");
  }
  script.text += row.script.text;
  script.Line("dump-clipboard @after");
  const Level loaded = Pattern(100);
  const RunResult result = Play(folders, loaded, script);
  SCOPED_TRACE("standard error:\n" + result.standardError);
  ASSERT_EQ(result.exitStatus, 0);
  if (!row.notice.empty()) {
    Frame frame;
    ASSERT_EQ(ReadDump(folders.root + "/notice", frame), "");
    EXPECT_EQ(CompareImages(ExpectedNotice(row.notice), NoticeOf(frame)), "")
        << "the notice is not \"" << row.notice << "\"";
  }
  const Level expected = row.saved(loaded);
  EXPECT_EQ(Saved(folders, 100).cells, expected.cells);
  if (!row.clipboardAfter.empty()) {
    EXPECT_EQ(ReadText(folders.root + "/after"), row.clipboardAfter);
  }
  if (!HasFailure()) fs::remove_all(folders.root);
}

INSTANTIATE_TEST_SUITE_P(E2e, BetweenLevels, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A whole level of 19 columns copied is the level tool's text of it, byte
// for byte; and that text, pasted into another level, is the level.
TEST(BetweenLevelsText, ALevelsTextIsItsWholeBlock) {
  const RunFolders from = MakeRunFolders();
  const Level source = ReadLevelBytes(MakeLevelFile(19), 19);
  const RunResult copied =
      Play(from, source, Script().Select(0, 0, 18, 11).Key("ctrl+c").Line("dump-clipboard @copied"));
  ASSERT_EQ(copied.exitStatus, 0) << copied.standardError;
  const std::string command =
      "'" QUILLMOOR_LEVEL_TOOL_PATH "' text '" + from.work + "/vmr.lvl' >'" + from.root + "/text'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = ReadText(from.root + "/text");
  EXPECT_EQ(ReadText(from.root + "/copied"), text);

  // Into a level of 40 columns, at column 21.
  const RunFolders to = MakeRunFolders();
  WriteTextFile(to.root + "/text", text);
  const Level target = ReadLevelBytes(std::vector<std::uint8_t>(40 * kRows + 1, 0), 40);
  const RunResult pasted =
      Play(to, target, Script().Line("set-clipboard @text").Key("end").To(0, 0).Key("ctrl+v").Click(0));
  ASSERT_EQ(pasted.exitStatus, 0) << pasted.standardError;
  Level expected = target;
  Place(expected, source, 0, 0, 18, 11, 21, 0);
  EXPECT_EQ(Saved(to, 40).cells, expected.cells);
  if (!testing::Test::HasFailure()) {
    fs::remove_all(from.root);
    fs::remove_all(to.root);
  }
}

// The block copied last is kept in the user's folder when the editor ends,
// and the next editor, on another level, pastes it when its clipboard holds
// none (as on X11 once the first editor is gone); a block that editor takes
// from its clipboard is kept in turn. A kept file that holds no block is
// passed by. Under wine every run shares one user's folder, so these run on
// Linux alone.
#ifndef QUILLMOOR_EDITOR_UNDER_WINE
TEST(BetweenLevelsKept, TheBlockCopiedLastOutlivesTheEditor) {
  const RunFolders first = MakeRunFolders();
  const Level source = Pattern(100);
  RunResult result = Play(first, source, Script().Select(2, 1, 4, 3).Key("ctrl+c").Key("escape").Key("escape"));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  // RunEditor puts the user's state in the run's root folder.
  const std::string kept = first.root + "/state/quillmoor";
  EXPECT_EQ(ReadText(kept + "/copied-block.txt"), BlockText(source, 2, 1, 4, 3));
  EXPECT_EQ(FolderNames(kept), std::vector<std::string>{"copied-block.txt"}) << "a temporary file left";

  // Another level in another folder, the same user.
  RunFolders second = first;
  second.work = first.root + "/other";
  fs::create_directory(second.work);
  WriteTextFile(first.root + "/nine", "9");
  const Level empty = ReadLevelBytes(std::vector<std::uint8_t>(100 * kRows + 1, 0), 100);
  result = Play(second, empty,
                Script()
                    .To(10, 5)
                    .Key("ctrl+v")
                    .Click(0)
                    .Key("escape")
                    .Line("set-clipboard @nine")
                    .To(0, 0)
                    .Key("ctrl+v")
                    .Click(0));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  Level expected = empty;
  Place(expected, source, 2, 1, 4, 3, 10, 5);
  expected.Set(0, 0, 9);
  EXPECT_EQ(Saved(second, 100).cells, expected.cells);
  EXPECT_EQ(ReadText(kept + "/copied-block.txt"), "  9\n");

  // A kept file that is no block: nothing floats, the click paints; and a
  // run that copied nothing leaves the file alone.
  WriteTextFile(kept + "/copied-block.txt", "not a block\n");
  RunFolders third = first;
  third.work = first.root + "/third";
  fs::create_directory(third.work);
  result = Play(third, empty, Script().To(6, 6).Key("ctrl+v").Click(0));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  expected = empty;
  expected.Set(6, 6, 1);
  EXPECT_EQ(Saved(third, 100).cells, expected.cells);
  EXPECT_EQ(ReadText(kept + "/copied-block.txt"), "not a block\n");
  if (!testing::Test::HasFailure()) fs::remove_all(first.root);
}

// Two editors on two levels, one user: the first copies, then the second
// copies and ends, keeping its block; the first's Ctrl+V, its clipboard
// empty, floats that block, copied after its own.
TEST(BetweenLevelsKept, ABlockKeptSinceComesBeforeTheOwnOlderOne) {
  const RunFolders first = MakeRunFolders();
  RunFolders second = first;
  second.work = first.root + "/second";
  fs::create_directory(second.work);
  const Level fives = ReadLevelBytes(std::vector<std::uint8_t>(100 * kRows + 1, 5), 100);
  const Level source = Pattern(100);
  for (const auto& [folders, level] : {std::pair{first, fives}, std::pair{second, source}}) {
    WriteFixtures(folders.work, "100 vmr.lvl\n");
    WriteFile(folders.work + "/vmr.lvl", LevelFileBytes(level));
  }
  const std::string kept = first.state + "/quillmoor/copied-block.txt";
  // Its clipboard emptied, as X's is once the other editor, which took it,
  // has ended.
  WriteTextFile(first.root + "/empty", "");
  Script own;
  own.Select(2, 1, 3, 2).Key("ctrl+c").Line("dump-clipboard " + first.root + "/copied").Line("await " + kept);
  own.Line("set-clipboard " + first.root + "/empty").To(10, 5).Key("ctrl+v").Click(0);
  // The pause keeps the two copies on ticks of the file clock apart.
  Script other;
  other.Line("await " + first.root + "/copied").Line("sleep 50").Select(6, 6, 7, 7).Key("ctrl+c");
  WriteTextFile(first.root + "/own.txt", own.text);
  WriteTextFile(first.root + "/other.txt", other.text);
  const pid_t ownRun = StartEditorChild(first, first.root + "/own.txt", first.root + "/own.err");
  const pid_t otherRun = StartEditorChild(second, first.root + "/other.txt", first.root + "/other.err");
  const ChildEnd otherEnd = AwaitEditorChild(otherRun, first.root + "/other.err");
  const ChildEnd ownEnd = AwaitEditorChild(ownRun, first.root + "/own.err");
  ASSERT_EQ(otherEnd.exitStatus, 0) << otherEnd.standardError;
  ASSERT_EQ(ownEnd.exitStatus, 0) << ownEnd.standardError;
  Level expected = fives;
  Place(expected, source, 6, 6, 7, 7, 10, 5);
  EXPECT_EQ(Saved(first, 100).cells, expected.cells);
  if (!testing::Test::HasFailure()) fs::remove_all(first.root);
}

// An editor that ends after another one copied later leaves that newer
// block kept, not its own older one.
TEST(BetweenLevelsKept, AnOlderBlockIsNotKeptOverANewerOne) {
  const RunFolders first = MakeRunFolders();
  RunFolders second = first;
  second.work = first.root + "/second";
  fs::create_directory(second.work);
  for (const RunFolders& folders : {first, second}) {
    WriteFixtures(folders.work, "100 vmr.lvl\n");
    WriteFile(folders.work + "/vmr.lvl", LevelFileBytes(Pattern(100)));
  }
  const std::string kept = first.state + "/quillmoor/copied-block.txt";
  Script own;
  own.Select(2, 1, 3, 2).Key("ctrl+c").Line("dump-clipboard " + first.root + "/copied").Line("await " + kept);
  // The pause keeps the two copies on ticks of the file clock apart.
  Script other;
  other.Line("await " + first.root + "/copied").Line("sleep 50").Select(6, 6, 8, 8).Key("ctrl+c");
  other.Line("dump-clipboard " + first.root + "/newer");
  WriteTextFile(first.root + "/own.txt", own.text);
  WriteTextFile(first.root + "/other.txt", other.text);
  const pid_t ownRun = StartEditorChild(first, first.root + "/own.txt", first.root + "/own.err");
  const pid_t otherRun = StartEditorChild(second, first.root + "/other.txt", first.root + "/other.err");
  const ChildEnd otherEnd = AwaitEditorChild(otherRun, first.root + "/other.err");
  const ChildEnd ownEnd = AwaitEditorChild(ownRun, first.root + "/own.err");
  ASSERT_EQ(otherEnd.exitStatus, 0) << otherEnd.standardError;
  ASSERT_EQ(ownEnd.exitStatus, 0) << ownEnd.standardError;
  std::vector<std::uint8_t> newer, keptBytes;
  ASSERT_TRUE(ReadFile(first.root + "/newer", newer));
  ASSERT_TRUE(ReadFile(kept, keptBytes));
  EXPECT_EQ(keptBytes, newer);
  if (!testing::Test::HasFailure()) fs::remove_all(first.root);
}
#endif

}  // namespace
}  // namespace e2e
