// Shaping a level: blocks selected, copied, cut, pasted, cleared and filled,
// columns inserted and deleted, each undone and redone, and length.txt after
// the save. Each row plays a script through the shipped editor on the
// fixture level and compares the saved level and length.txt with a model of
// what they must hold; the rows after the table judge the frames: the
// selection's outline, the floating block, the notice line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/script_builder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kBandTop = 384;

// The level as the model holds it, column after column.
Level Insert(Level level, int at, int count) {
  level.cells.insert(level.cells.begin() + at * kRows, static_cast<std::size_t>(count) * kRows, 0);
  level.width += count;
  return level;
}

Level Delete(Level level, int at, int count) {
  level.cells.erase(level.cells.begin() + at * kRows, level.cells.begin() + (at + count) * kRows);
  level.width -= count;
  return level;
}

// Cells (column, row) to (toColumn, toRow), both included, of from put at
// (atColumn, atRow) of level, as far as the level reaches.
void Place(Level& level, const Level& from, int column, int row, int toColumn, int toRow, int atColumn, int atRow) {
  for (int c = column; c <= toColumn; ++c) {
    for (int r = row; r <= toRow; ++r) {
      const int tc = atColumn + c - column, tr = atRow + r - row;
      if (tc < level.width && tr < kRows) level.Set(tc, tr, from.Get(c, r));
    }
  }
}

void Fill(Level& level, int column, int row, int toColumn, int toRow, int value) {
  for (int c = column; c <= toColumn; ++c) {
    for (int r = row; r <= toRow; ++r) level.Set(c, r, value);
  }
}

struct Case {
  std::string name;
  Script script;
  // The level saved, from the level as loaded.
  std::function<Level(const Level&)> saved;
  // length.txt's bytes before, and after when the save changes them.
  std::string lengthText = "100 vmr.lvl\n";
  std::string lengthAfter = "";
  int width = 100;  // of the level file
  // The last lines must not run: the editor has ended before them.
  bool quitsEarly = false;
  bool lengthMissing = false;   // no length.txt at start
  bool lengthReadOnly = false;  // length.txt mode 0444
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

Level Unchanged(const Level& level) { return level; }

std::vector<Case> BlockCases() {
  return {
      {"CopyAndPaste", Script().Select(2, 1, 4, 3).Key("ctrl+c").To(10, 5).Key("ctrl+v").Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         Place(level, loaded, 2, 1, 4, 3, 10, 5);
         return level;
       }},
      // Dragged from the bottom right to the top left: the same cells.
      {"SelectionDraggedBackwards", Script().Select(4, 3, 2, 1).Key("ctrl+c").To(10, 5).Key("ctrl+v").Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         Place(level, loaded, 2, 1, 4, 3, 10, 5);
         return level;
       }},
      // Placed over its own source: the block as it was copied.
      {"PasteOverlappingTheSource", Script().Select(2, 1, 5, 4).Key("ctrl+c").To(3, 2).Key("ctrl+v").Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         Place(level, loaded, 2, 1, 5, 4, 3, 2);
         return level;
       }},
      // At the level's last columns and rows, only the part within it.
      {"PastePastTheLevelsEnd", Script().Select(1, 1, 4, 4).Key("ctrl+c").Key("end").To(17, 10).Key("ctrl+v").Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         Place(level, loaded, 1, 1, 4, 4, 98, 10);
         return level;
       }},
      // Placed twice, then the right button drops it without erasing; a
      // click after that paints again.
      {"FloatPlacedTwiceThenDropped",
       Script()
           .Select(1, 1, 2, 2)
           .Key("ctrl+c")
           .To(6, 6)
           .Key("ctrl+v")
           .Click(0)
           .To(12, 8)
           .Click(0)
           .To(15, 1)
           .Click(1)
           .Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         Place(level, loaded, 1, 1, 2, 2, 6, 6);
         Place(level, loaded, 1, 1, 2, 2, 12, 8);
         level.Set(15, 1, 1);
         return level;
       }},
      {"EscapeDropsTheFloat", Script().Select(1, 1, 2, 2).Key("ctrl+c").To(6, 6).Key("ctrl+v").Key("escape").Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         level.Set(6, 6, 1);
         return level;
       }},
      // A new Ctrl+C or a Shift+drag ends the float.
      {"CopyAndSelectionEndTheFloat",
       Script()
           .Select(1, 1, 2, 2)
           .Key("ctrl+c")
           .Key("ctrl+v")
           .Key("ctrl+c")
           .To(6, 6)
           .Click(0)
           .Key("ctrl+v")
           .Select(9, 9, 9, 9)
           .To(12, 3)
           .Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         level.Set(6, 6, 1);
         level.Set(12, 3, 1);
         return level;
       }},
      {"CutMovesTheCells", Script().Select(2, 1, 4, 3).Key("ctrl+x").To(10, 5).Key("ctrl+v").Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         Fill(level, 2, 1, 4, 3, 0);
         Place(level, loaded, 2, 1, 4, 3, 10, 5);
         return level;
       }},
      {"DeleteClears", Script().Select(2, 1, 4, 3).Key("delete"),
       [](const Level& loaded) {
         Level level = loaded;
         Fill(level, 2, 1, 4, 3, 0);
         return level;
       }},
      // F fills with the selected tile, 1 at start.
      {"FFills", Script().Select(2, 1, 4, 3).Key("f"),
       [](const Level& loaded) {
         Level level = loaded;
         Fill(level, 2, 1, 4, 3, 1);
         return level;
       }},
      // A Shift+click selects one cell.
      {"ShiftClickSelectsOneCell", Script().Select(5, 5, 5, 5).Key("f"),
       [](const Level& loaded) {
         Level level = loaded;
         level.Set(5, 5, 1);
         return level;
       }},
      // Without a selection they do nothing, nor Ctrl+V with nothing copied
      // (under wine every run shares one user's folder, where other rows
      // keep the blocks they copied).
      {"NothingSelectedDoesNothing",
#ifdef QUILLMOOR_EDITOR_UNDER_WINE
       Script().Key("ctrl+c").Key("ctrl+x").Key("delete").Key("f").Click(0),
#else
       Script().Key("ctrl+c").Key("ctrl+x").Key("delete").Key("f").Key("ctrl+v").Click(0),
#endif
       [](const Level& loaded) {
         Level level = loaded;
         level.Set(1, 1, 1);
         return level;
       }},
      // Each edit is one undo step; a copy is none.
      {"EachEditIsOneUndoStep",
       Script()
           .Select(2, 1, 4, 3)
           .Key("f")
           .Key("ctrl+x")
           .Key("ctrl+c")
           .To(10, 5)
           .Key("ctrl+v")
           .Click(0)
           .Key("ctrl+z")
           .Key("ctrl+z")
           .Key("ctrl+y"),
       [](const Level& loaded) {
         Level level = loaded;
         Fill(level, 2, 1, 4, 3, 0);
         return level;
       }},
      {"UndoTakesBackEachEdit",
       Script()
           .Select(2, 1, 4, 3)
           .Key("delete")
           .Key("f")
           .Key("ctrl+x")
           .To(8, 8)
           .Key("ctrl+v")
           .Click(0)
           .Key("ctrl+z")
           .Key("ctrl+z")
           .Key("ctrl+z")
           .Key("ctrl+z"),
       Unchanged},
      // Held at the view's right edge, a selection drag scrolls a column a
      // frame, and the selection follows in level columns.
      {"SelectionDragScrollsAtTheEdge", Script().To(1, 4).HoldSelectionBy(604, 0, 5).Key("delete"),
       [](const Level& loaded) {
         Level level = loaded;
         Fill(level, 1, 4, 23, 4, 0);
         return level;
       }},
      // And at the left edge, from the level's end back.
      {"SelectionDragScrollsAtTheLeftEdge", Script().Key("end").To(17, 2).HoldSelectionBy(-560, 32, 3).Key("delete"),
       [](const Level& loaded) {
         Level level = loaded;
         Fill(level, 78, 2, 98, 3, 0);
         return level;
       }},
      // The first Esc drops the selection and its repeats quit nothing; the
      // next press saves and quits, so the last click never comes.
      {"EscapeDropsTheSelectionThenQuits",
       Script()
           .Select(2, 1, 4, 3)
           .Key("escape")
           .Key("escape repeat")
           .Key("f")
           .To(8, 8)
           .Click(0)
           .Key("escape")
           .To(9, 9)
           .Click(0),
       [](const Level& loaded) {
         Level level = loaded;
         level.Set(8, 8, 1);
         return level;
       },
       "100 vmr.lvl\n", "", 100, true},
      // F12 and a close request save and quit with a block floating and a
      // selection shown; what was placed is saved.
      {.name = "F12QuitsWithAFloatingBlock",
       .script = Script().Select(1, 1, 2, 2).Key("ctrl+c").To(6, 6).Key("ctrl+v").Click(0).Key("f12").To(9, 9).Click(0),
       .saved =
           [](const Level& loaded) {
             Level level = loaded;
             Place(level, loaded, 1, 1, 2, 2, 6, 6);
             return level;
           },
       .quitsEarly = true},
      {.name = "CloseQuitsWithAFloatingBlock",
       .script = Script().Select(1, 1, 2, 2).Key("ctrl+c").Key("ctrl+v").Line("close").Line("wait 1").To(9, 9).Click(0),
       .saved = Unchanged,
       .quitsEarly = true},
  };
}

std::vector<Case> ColumnCases() {
  return {
      {"InsertOneColumn", Script().To(5, 3).Key("insert"), [](const Level& loaded) { return Insert(loaded, 5, 1); },
       "100 vmr.lvl\n", "101 vmr.lvl\n"},
      {"CtrlIInsertsToo", Script().To(5, 3).Key("ctrl+i"), [](const Level& loaded) { return Insert(loaded, 5, 1); },
       "100 vmr.lvl\n", "101 vmr.lvl\n"},
      // As many as the selection is wide, before its first column; the
      // selection stays on the new empty columns, so a second press makes
      // room there again.
      {"InsertTheSelectionsWidth", Script().Select(4, 2, 6, 3).Key("insert").Key("insert").Key("f"),
       [](const Level& loaded) {
         Level level = Insert(loaded, 4, 6);
         Fill(level, 4, 2, 6, 3, 1);
         return level;
       },
       "100 vmr.lvl\n", "106 vmr.lvl\n"},
      {"InsertAtColumn0", Script().To(0, 0).Key("insert").Key("insert"),
       [](const Level& loaded) { return Insert(loaded, 0, 2); }, "100 vmr.lvl\n", "102 vmr.lvl\n"},
      {"InsertBeforeTheLastColumn", Script().Key("end").To(18, 5).Key("insert"),
       [](const Level& loaded) { return Insert(loaded, 99, 1); }, "100 vmr.lvl\n", "101 vmr.lvl\n"},
      // The cursor outside the view and nothing selected: nothing to do.
      {"InsertAndDeleteWithTheCursorOutside", Script().To(5, 12).Key("insert").Key("ctrl+delete"), Unchanged},
      {"DeleteOneColumn", Script().To(5, 3).Key("ctrl+delete"),
       [](const Level& loaded) { return Delete(loaded, 5, 1); }, "100 vmr.lvl\n", "99 vmr.lvl\n"},
      {"DeleteTheSelectionsColumns", Script().Select(4, 2, 7, 3).Key("ctrl+delete"),
       [](const Level& loaded) { return Delete(loaded, 4, 4); }, "100 vmr.lvl\n", "96 vmr.lvl\n"},
      {"DeleteColumn0", Script().To(0, 7).Key("ctrl+delete"), [](const Level& loaded) { return Delete(loaded, 0, 1); },
       "100 vmr.lvl\n", "99 vmr.lvl\n"},
      // The last column, then the new last one: the view keeps to the level.
      {"DeleteTheLastColumns", Script().Key("end").To(18, 7).Key("ctrl+delete").Key("ctrl+delete"),
       [](const Level& loaded) { return Delete(loaded, 98, 2); }, "100 vmr.lvl\n", "98 vmr.lvl\n"},
      // Undo and redo bring back the width with the cells.
      {"UndoAndRedoOfColumns",
       Script()
           .To(5, 3)
           .Key("insert")
           .Click(0)
           .Key("ctrl+delete")
           .Key("ctrl+delete")
           .Key("ctrl+z")
           .Key("ctrl+z")
           .Key("ctrl+z")
           .Key("ctrl+y"),
       [](const Level& loaded) {
         Level level = Insert(loaded, 5, 1);
         level.Set(5, 3, 1);
         return level;
       },
       "100 vmr.lvl\n", "101 vmr.lvl\n"},
      {"UndoEveryColumnEdit",
       Script().To(5, 3).Key("insert").Key("ctrl+delete").Key("ctrl+delete").Key("ctrl+z").Key("ctrl+z").Key("ctrl+z"),
       Unchanged},
      // At the width limits an insert or a delete changes nothing.
      {"NoWiderThan5453", Script().To(5, 3).Key("insert").Select(2, 2, 4, 2).Key("insert").Key("ctrl+delete"),
       [](const Level& loaded) { return Delete(loaded, 2, 3); }, "5453 vmr.lvl\n", "5450 vmr.lvl\n", 5453},
      {"NoNarrowerThan19", Script().To(5, 3).Key("ctrl+delete").Key("insert").Key("ctrl+delete"),
       [](const Level& loaded) { return loaded; }, "19 vmr.lvl\n", "19 vmr.lvl\n", 19},
      // A selection too wide to delete stays; the column under the cursor
      // goes once it is dropped.
      {"DeleteDownTo19", Script().Select(0, 0, 3, 0).Key("ctrl+delete").Key("escape").Key("ctrl+delete"),
       [](const Level& loaded) { return Delete(loaded, 3, 1); }, "20 vmr.lvl\n", "19 vmr.lvl\n", 20},
  };
}

// length.txt after a save that changed the width: only the width's
// characters change.
std::vector<Case> LengthCases() {
  const Script insert = Script().To(5, 3).Key("insert");
  auto inserted = [](const Level& loaded) { return Insert(loaded, 5, 1); };
  return {
      {"LengthKeepsTheName", insert, inserted, "100   my level.lvl\n", "101   my level.lvl\n"},
      {"LengthKeepsAByteOrderMark", insert, inserted,
       "\xEF\xBB\xBF"
       "100 vmr.lvl\n",
       "\xEF\xBB\xBF"
       "101 vmr.lvl\n"},
      {"LengthKeepsCrLf", insert, inserted, "100\r\nvmr.lvl\r\n", "101\r\nvmr.lvl\r\n"},
      {"LengthKeepsBlanksAround", insert, inserted, " \t 100 \t vmr.lvl", " \t 101 \t vmr.lvl"},
      {"LengthHexBecomesDecimal", insert, inserted, "0x64 vmr.lvl\n", "101 vmr.lvl\n"},
      {"LengthOctalBecomesDecimal", insert, inserted, "0144 vmr.lvl\n", "101 vmr.lvl\n"},
      {"LengthSignBecomesDecimal", insert, inserted, "+100 vmr.lvl\n", "101 vmr.lvl\n"},
      {"LengthWithoutAName", insert, inserted, "100", "101"},
      {"LengthWithoutANameButALineEnd", insert, inserted, "100\n", "101\n"},
      {.name = "LengthMadeWhenThereIsNone",
       .script = insert,
       .saved = inserted,
       .lengthText = "",
       .lengthAfter = "101 vmr.lvl\n",
       .lengthMissing = true},
      // A length.txt that can't be replaced refuses the width's change at
      // the key, not at the save; other edits go on.
      {.name = "ReadOnlyLengthRefusesColumns",
       .script = Script().To(5, 3).Key("insert").Click(0).To(8, 3).Key("ctrl+delete"),
       .saved =
           [](const Level& loaded) {
             Level level = loaded;
             level.Set(5, 3, 1);
             return level;
           },
       .lengthReadOnly = true},
      // Saved at the width it was loaded with, 0x64 stays 0x64.
      {"LengthUntouchedAtTheLoadedWidth",
       Script().To(5, 3).Key("insert").Key("ctrl+z").Key("insert").Key("ctrl+delete"), Unchanged, "0x64 vmr.lvl\n",
       "0x64 vmr.lvl\n"},
  };
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (auto part : {BlockCases(), ColumnCases(), LengthCases()}) cases.insert(cases.end(), part.begin(), part.end());
  return cases;
}

class Shaping : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { folders = MakeRunFolders(); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folders.root);
  }
  RunFolders folders;
};

TEST_P(Shaping, Run) {
  const Case& row = GetParam();
  WriteFixtures(folders.work, row.lengthText);
  if (row.lengthMissing) fs::remove(folders.work + "/length.txt");
  if (row.lengthReadOnly) fs::permissions(folders.work + "/length.txt", fs::perms(0444));
  const std::vector<std::uint8_t> original = MakeLevelFile(row.width);
  std::string levelName = "vmr.lvl";
  if (row.lengthText.find("my level.lvl") != std::string::npos) levelName = "my level.lvl";
  WriteFile(folders.work + "/" + levelName, original);
  std::string script = row.script.text;
  if (row.quitsEarly) script += "dump " + folders.root + "/late\n";
  const std::string scriptPath = folders.root + "/script.txt";
  WriteTextFile(scriptPath, script);
  const RunResult result = RunEditor(folders.work, scriptPath, folders.temp, folders.root, "");
  SCOPED_TRACE("standard error:\n" + result.standardError);
  EXPECT_EQ(result.exitStatus, 0);
  if (row.quitsEarly) {
    EXPECT_FALSE(fs::exists(folders.root + "/late")) << "the editor did not quit";
  }

  const Level expected = row.saved(ReadLevelBytes(original, row.width));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFile(folders.work + "/" + levelName, bytes));
  ASSERT_EQ(bytes.size(), LevelFileBytes(expected).size()) << "the saved level's width";
  const std::vector<std::uint8_t> wanted = LevelFileBytes(expected);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(int(bytes[i]), int(wanted[i])) << "level cell (" << i / kRows << ", " << i % kRows << ")";
  }
  std::vector<std::uint8_t> length;
  ASSERT_TRUE(ReadFile(folders.work + "/length.txt", length));
  const std::string lengthAfter = row.lengthAfter.empty() ? row.lengthText : row.lengthAfter;
  EXPECT_EQ(std::string(length.begin(), length.end()), lengthAfter);
}

INSTANTIATE_TEST_SUITE_P(E2e, Shaping, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The length.txt that was read gets the width: one found in another case is
// written under its own name, a link at the file at its end inside the level
// folder (the link stays a link), and a link out of the folder refuses the
// width's change at the key, leaving the file it leads to as it is.
#ifndef QUILLMOOR_EDITOR_UNDER_WINE  // wine's programs don't see symbolic links
TEST(ShapingLength, TheLengthTxtReadIsTheOneWritten) {
  struct Case {
    const char* name;
    const char* settingsName;  // where length.txt's bytes are, from the work folder
    const char* link;          // length.txt as a link to it, or null
    bool refused;
  };
  const Case cases[] = {{"OtherCase", "LENGTH.TXT", nullptr, false},
                        {"LinkInside", "conf/len.txt", "conf/len.txt", false},
                        {"LinkOut", "../outside.txt", "../outside.txt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunFolders folders = MakeRunFolders();
    WriteFixtures(folders.work, "");
    fs::remove(folders.work + "/length.txt");
    fs::create_directory(folders.work + "/conf");
    WriteTextFile(folders.work + "/" + c.settingsName, "100 vmr.lvl\n");
    if (c.link != nullptr) fs::create_symlink(c.link, folders.work + "/length.txt");
    const std::vector<std::uint8_t> original = MakeLevelFile(100);
    WriteFile(folders.work + "/vmr.lvl", original);
    WriteTextFile(folders.root + "/script.txt", Script().To(5, 3).Key("insert").text);
    const RunResult result = RunEditor(folders.work, folders.root + "/script.txt", folders.temp, folders.root, "");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFile(folders.work + "/" + c.settingsName, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.refused ? "100 vmr.lvl\n" : "101 vmr.lvl\n");
    ASSERT_TRUE(ReadFile(folders.work + "/vmr.lvl", bytes));
    EXPECT_EQ(bytes, c.refused ? original : LevelFileBytes(Insert(ReadLevelBytes(original, 100), 5, 1)));
    if (c.link != nullptr) {
      EXPECT_TRUE(fs::is_symlink(folders.work + "/length.txt"));
    } else {
      EXPECT_FALSE(fs::exists(folders.work + "/length.txt")) << "a second length.txt was made";
    }
    if (!HasFailure()) fs::remove_all(folders.root);
  }
}
#endif

// --- Frames ------------------------------------------------------------------

struct Played {
  RunFolders folders;
  RunResult result;
  Level loaded;
};

// Plays the script on the fixture level (100 columns), its dumps in the
// run's root folder, with the environment given.
Played Play(const Script& script, const std::string& environment = "QUILLMOOR_NOTICE_MS=600000") {
  Played played;
  played.folders = MakeRunFolders();
  WriteFixtures(played.folders.work, "100 vmr.lvl\n");
  const std::vector<std::uint8_t> original = MakeLevelFile(100);
  WriteFile(played.folders.work + "/vmr.lvl", original);
  played.loaded = ReadLevelBytes(original, 100);
  std::string text = script.text;
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, played.folders.root + "/");
  }
  WriteTextFile(played.folders.root + "/script.txt", text);
  played.result = RunEditor(played.folders.work, played.folders.root + "/script.txt", played.folders.temp,
                            played.folders.root, "", environment);
  return played;
}

Frame ReadShot(const Played& played, const std::string& name) {
  Frame frame;
  EXPECT_EQ(ReadDump(played.folders.root + "/" + name, frame), "") << name;
  return frame;
}

int SquaredDistance(Rgb a, Rgb b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

// Whether (x, y) lies within 2 pixels inside the edge of the screen
// rectangle from (left, top) to (right, bottom), exclusive.
bool OnOutline(int x, int y, int left, int top, int right, int bottom) {
  if (x < left || x >= right || y < top || y >= bottom) return false;
  return x < left + 2 || x >= right - 2 || y < top + 2 || y >= bottom - 2;
}

// The view of the frame is the model's but for an outline of the given
// screen rectangle (which may reach past the view: its edges there are not
// drawn), which is drawn whole, in two colours far apart.
void ExpectOutline(const Frame& frame, const Image& model, int left, int top, int right, int bottom,
                   const std::string& what) {
  int first = -1, second = -1, outlinePixels = 0, wrong = 0;
  bool twoColours = true;
  for (int y = 0; y < kBandTop; ++y) {
    for (int x = 0; x < 608; ++x) {
      const std::uint8_t shown = frame.image.At(x, y);
      if (!OnOutline(x, y, left, top, right, bottom)) {
        wrong += shown != model.At(x, y);
        continue;
      }
      ++outlinePixels;
      if (first < 0 || shown == first) {
        first = shown;
      } else if (second < 0 || shown == second) {
        second = shown;
      } else {
        twoColours = false;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what << ": pixels off the outline differ from the level";
  ASSERT_GT(outlinePixels, 0) << what;
  ASSERT_TRUE(twoColours && second >= 0) << what << ": the outline is not of two colours";
  EXPECT_GE(SquaredDistance(frame.palette[first], frame.palette[second]), 3 * 128 * 128)
      << what << ": the outline's colours are too close to tell apart";
}

// The selection's outline, whole and scrolled partly out of view; the
// floating block drawn as it would be placed, with an outline of its own,
// and cut at the level's end.
TEST(ShapingFrames, SelectionAndFloatAreOutlined) {
  Script script;
  script.Select(2, 1, 4, 3).To(15, 10).Line("wait 1").Line("dump @selected");
  script.Line("key shift+right").Line("key shift+right").Line("key shift+right").Line("wait 1").Line("dump @partly");
  script.Key("ctrl+c").Key("escape").Key("home").To(10, 5).Key("ctrl+v").Line("dump @floating");
  script.Key("end").To(17, 10).Line("wait 1").Line("dump @atTheEnd");
  const Played played = Play(script);
  ASSERT_EQ(played.result.exitStatus, 0) << played.result.standardError;
  const Image sheet = MakeTileSheet(), images = MakeEditorImages();

  const Frame selected = ReadShot(played, "selected");
  Image model = ExpectedEditorFrame(sheet, images, played.loaded, {496, 336, 0, 1});
  ExpectOutline(selected, model, 64, 32, 160, 128, "the selection");

  // Scrolled 3 columns: the selection's columns 2 to 4 are view columns -1
  // to 1, so its left edge is out of view.
  const Frame partly = ReadShot(played, "partly");
  model = ExpectedEditorFrame(sheet, images, played.loaded, {496, 336, 3, 1});
  ExpectOutline(partly, model, -32, 32, 64, 128, "the selection partly in view");

  Level placed = played.loaded;
  Place(placed, played.loaded, 2, 1, 4, 3, 10, 5);
  const Frame floating = ReadShot(played, "floating");
  model = ExpectedEditorFrame(sheet, images, placed, {336, 176, 0, 1});
  ExpectOutline(floating, model, 320, 160, 416, 256, "the floating block");

  // At level column 98 and row 10, only 2 x 2 of its cells are drawn.
  placed = played.loaded;
  Place(placed, played.loaded, 2, 1, 4, 3, 98, 10);
  const Frame atTheEnd = ReadShot(played, "atTheEnd");
  model = ExpectedEditorFrame(sheet, images, placed, {560, 336, 81, 1});
  ExpectOutline(atTheEnd, model, 544, 320, 608, 384, "the floating block at the level's end");
  // Nothing was placed.
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFile(played.folders.work + "/vmr.lvl", bytes));
  EXPECT_EQ(bytes, LevelFileBytes(played.loaded));
  if (!testing::Test::HasFailure()) fs::remove_all(played.folders.root);
}

// The band under the view from y 384: whether it holds text (pixels other
// than the background), and its pixels.
bool BandHasText(const Frame& frame) {
  for (int y = kBandTop; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (frame.image.At(x, y) != kFillIndex) return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> Band(const Frame& frame) {
  return {frame.image.pixels.begin() + kBandTop * kScreenWidth, frame.image.pixels.end()};
}

// A notice says what happened, or why nothing did, whether or not the
// status line is shown, and is gone once its time is over.
TEST(ShapingFrames, NoticeLineSaysWhatHappened) {
  Script script;
  script.Line("wait 1").Line("dump @quiet").Key("ctrl+c").Line("dump @nothing");
  script.Select(2, 1, 4, 3).Key("ctrl+c").Line("dump @copied").Key("f1").Line("dump @withStatus");
  script.Key("f1").To(5, 5).Key("ctrl+delete").Line("dump @deleted").Key("ctrl+z").Line("dump @undone");
  const Played shown = Play(script);
  ASSERT_EQ(shown.result.exitStatus, 0) << shown.result.standardError;
  EXPECT_FALSE(BandHasText(ReadShot(shown, "quiet")));
  const Frame nothing = ReadShot(shown, "nothing"), copied = ReadShot(shown, "copied");
  const Frame withStatus = ReadShot(shown, "withStatus"), deleted = ReadShot(shown, "deleted");
  EXPECT_TRUE(BandHasText(nothing));
  EXPECT_TRUE(BandHasText(copied));
  EXPECT_NE(Band(nothing), Band(copied)) << "\"nothing selected\" and a copy say the same";
  EXPECT_NE(Band(copied), Band(deleted));
  // An undo says so, and the delete's notice is gone.
  const Frame undone = ReadShot(shown, "undone");
  EXPECT_TRUE(BandHasText(undone));
  EXPECT_NE(Band(deleted), Band(undone));
  // The notice keeps its place, and the status line comes under it.
  const std::vector<std::uint8_t> copiedBand = Band(copied), statusBand = Band(withStatus);
  std::size_t noticeEnd = 0;
  for (std::size_t i = 0; i < copiedBand.size(); ++i) {
    if (copiedBand[i] != kFillIndex) noticeEnd = (i / kScreenWidth + 1) * kScreenWidth;
  }
  EXPECT_TRUE(std::equal(copiedBand.begin(), copiedBand.begin() + noticeEnd, statusBand.begin()))
      << "the notice moved when the status line came";
  EXPECT_TRUE(std::any_of(statusBand.begin() + noticeEnd, statusBand.end(), [](std::uint8_t p) {
    return p != kFillIndex;
  })) << "no status line under the notice";
  fs::remove_all(shown.folders.root);

  // With a time of 1 ms, a real-clock pause of 50 ms is past it.
  Script gone;
  gone.Key("ctrl+c").Line("sleep 50").Line("wait 1").Line("dump @after");
  const Played past = Play(gone, "QUILLMOOR_NOTICE_MS=1");
  ASSERT_EQ(past.result.exitStatus, 0) << past.result.standardError;
  EXPECT_FALSE(BandHasText(ReadShot(past, "after")));
  fs::remove_all(past.folders.root);
}

}  // namespace
}  // namespace e2e
