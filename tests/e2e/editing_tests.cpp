// Working in the editor: undo and redo, drags without gaps, moves that stop
// at the edges, the ways out of the tile picker, the keys and buttons that
// get around, and the status line. Each row plays a script through the
// shipped editor on the fixture level (100 columns of vmr.lvl) and compares
// the dumped frames and the saved level with what it must hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/editor_case.h"
#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::vector<Cell> Row(int fromColumn, int toColumn, int row, int value) {
  std::vector<Cell> cells;
  for (int c = fromColumn; c <= toColumn; ++c) cells.push_back({c, row, value});
  return cells;
}

std::vector<Cell> Column(int column, int fromRow, int toRow, int value) {
  std::vector<Cell> cells;
  for (int r = fromRow; r <= toRow; ++r) cells.push_back({column, r, value});
  return cells;
}

std::vector<Cell> Cells(std::initializer_list<std::vector<Cell>> parts) {
  std::vector<Cell> cells;
  for (const std::vector<Cell>& part : parts) cells.insert(cells.end(), part.begin(), part.end());
  return cells;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The cursor starts at (50, 50), over view cell (1, 1).
const std::string kStrokeRight = "press 0\nwait 1\nmove 32 0\nwait 1\nmove 32 0\nwait 1\nrelease 0\nwait 1\n";
// Opens the picker with the cursor at (620, 10); its first pass is the next present.
const std::string kOpenPicker = "move 570 -40\nclick 0\nwait 1\n";
const std::vector<Cell> kStrokeCells = Row(1, 3, 1, 1);

// Cell (1, 1) as loaded, painted with tile 1 and erased, one stroke each.
std::string AlternatingStrokes(int strokes) {
  std::string script;
  for (int i = 0; i < strokes; ++i) script += i % 2 == 0 ? "click 0\nwait 2\n" : "click 1\nwait 2\n";
  return script;
}

std::vector<Case> UndoCases() {
  return {
      {.name = "UndoTakesBackAPaintStroke",
       .script = kStrokeRight + "dump @painted\nkey ctrl+z\nwait 1\ndump @undone\n",
       .shots = {{"painted", {114, 50, 0, 1}, kStrokeCells}, {"undone", {114, 50, 0, 1}}}},
      {.name = "UndoTakesBackAnEraseStroke",
       .script = "press 1\nwait 1\nmove 0 32\nwait 1\nrelease 1\nwait 1\nkey ctrl+z\nwait 1\ndump @undone\n",
       .shots = {{"undone", {50, 82, 0, 1}}}},
      // Ctrl+Y and Ctrl+Shift+Z redo, each press one step, in order.
      {.name = "RedoDoesTheUndoneStepsAgain",
       .script = kStrokeRight + "press 1\nwait 1\nrelease 1\nwait 1\nkey ctrl+z\nkey ctrl+z\nwait 1\ndump @none\n" +
                 "key ctrl+y\nwait 1\ndump @one\nkey ctrl+shift+z\nwait 1\ndump @two\nkey ctrl+y\nwait 1\n",
       .shots = {{"none", {114, 50, 0, 1}},
                 {"one", {114, 50, 0, 1}, kStrokeCells},
                 {"two", {114, 50, 0, 1}, {{1, 1, 1}, {2, 1, 1}, {3, 1, 0}}}},
       .finalEdits = {{1, 1, 1}, {2, 1, 1}, {3, 1, 0}}},
      // Without Ctrl, Z and Y are no keys of the editor.
      {.name = "ZAndYWithoutCtrlDoNothing",
       .script = kStrokeRight + "key z\nkey y\nkey shift+z\nwait 1\n",
       .finalEdits = kStrokeCells},
      {.name = "NewStrokeDropsTheRedo",
       .script = kStrokeRight + "key ctrl+z\nwait 1\nmove 0 64\nclick 1\nwait 2\nkey ctrl+y\nwait 1\ndump @after\n",
       .shots = {{"after", {114, 114, 0, 1}, {{3, 3, 0}}}},
       .finalEdits = {{3, 3, 0}}},
      // A stroke that changed nothing is no step: the undo takes the one before.
      {.name = "StrokeThatChangedNothingIsNoStep",
       .script = kStrokeRight + "move -64 0\nclick 0\nwait 2\nkey ctrl+z\nwait 1\n",
       .finalEdits = {}},
      // Ctrl+Z with the button down ends the stroke and takes it back; the
      // held button paints no more until it is let go.
      {.name = "UndoDuringAStrokeEndsItAndRestsTheButton",
       .script = "press 0\nwait 1\nmove 32 0\nwait 1\nkey ctrl+z\nwait 1\nmove 32 0\nwait 1\ndump @held\n"
                 "release 0\nwait 1\npress 0\nwait 1\nrelease 0\nwait 1\n",
       .shots = {{"held", {114, 50, 0, 1}}},
       .finalEdits = {{3, 1, 1}}},
      // Undo and redo bring the leftmost changed cell into view, moving the
      // view as little as they can; a changed cell in view moves nothing.
      {.name = "UndoAndRedoScrollToTheChange",
       .script =
           kStrokeRight + "key end\nwait 1\nkey ctrl+z\nwait 1\ndump @left\nkey end\nwait 1\n" +
           "key ctrl+y\nwait 1\ndump @again\nkey end\nmove 0 32\nclick 0\nwait 2\nkey home\nwait 1\nkey ctrl+z\n" +
           "wait 1\ndump @right\nkey shift+right\nkey ctrl+y\nwait 1\ndump @inView\n",
       .shots = {{"left", {114, 50, 1, 1}},
                 {"again", {114, 50, 1, 1}, kStrokeCells},
                 {"right", {114, 82, 66, 1}, kStrokeCells},
                 {"inView", {114, 82, 67, 1}, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {84, 2, 1}}}},
       .finalEdits = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {84, 2, 1}}},
      // More than 1,000 steps can be undone: after 1,001 strokes on one cell
      // and as many undos, the cell holds what it held at the start.
      {.name = "ThousandAndFirstStepIsUndone",
       .script = AlternatingStrokes(1001) + Repeat("key ctrl+z\nwait 1\n", 1001)},
      {.name = "ThousandStepsOfThousandAndOneAreUndone",
       .script = AlternatingStrokes(1001) + Repeat("key ctrl+z\nwait 1\n", 1000),
       .finalEdits = {{1, 1, 1}}},
  };
}

std::vector<Case> DragCases() {
  return {
      // Eight quick moves of 60 pixels, one a frame: no column is skipped.
      {.name = "FastHorizontalDragLeavesNoGap",
       .script = "press 0\nwait 1\n" + Repeat("move 60 0\nwait 1\n", 8) + "release 0\nwait 1\ndump @after\n",
       .shots = {{"after", {530, 50, 0, 1}, Row(1, 16, 1, 1)}},
       .finalEdits = Row(1, 16, 1, 1)},
      {.name = "FastEraseDragLeavesNoGap",
       .script = "press 1\nwait 1\nmove 0 300\nwait 1\nrelease 1\nwait 1\n",
       .finalEdits = {{1, 1, 0},
                      {1, 2, 0},
                      {1, 3, 0},
                      {1, 4, 0},
                      {1, 5, 0},
                      {1, 6, 0},
                      {1, 7, 0},
                      {1, 8, 0},
                      {1, 9, 0},
                      {1, 10, 0}}},
      // From (1, 1) to (7, 3) in one frame: the cells of the straight line.
      {.name = "DiagonalDragPaintsTheLineBetween",
       .script = "press 0\nwait 1\nmove 192 64\nwait 1\nrelease 0\nwait 1\n",
       .finalEdits = {{1, 1, 1}, {2, 1, 1}, {3, 2, 1}, {4, 2, 1}, {5, 2, 1}, {6, 3, 1}, {7, 3, 1}}},
      // Flicks off each edge of the view and back in, a frame each: the line
      // of the motion is painted up to the edge, even where the cursor stops
      // at the screen's edge, and goes on from where the way back crosses it.
      // Right, into the column of the box: row 3 out, row 5 back.
      {.name = "FlickOffTheRightEdgeAndBackLeavesNoGap",
       .script = "move 0 64\npress 0\nwait 1\nmove 1000 0\nwait 1\nmove 0 64\nwait 1\nmove -600 0\nwait 1\n"
                 "release 0\nwait 1\n",
       .finalEdits = Cells({Row(1, 18, 3, 1), Row(1, 18, 5, 1)})},
      // Down, below the view, erasing: column 3 out, column 7 back.
      {.name = "EraseFlickOffTheBottomEdgeAndBackLeavesNoGap",
       .script = "move 64 0\npress 1\nwait 1\nmove 0 1000\nwait 1\nmove 128 0\nwait 1\nmove 0 -400\nwait 1\n"
                 "release 1\nwait 1\n",
       .finalEdits = Cells({Column(3, 1, 11, 0), Column(7, 2, 11, 0)})},
      // Down and left past the screen from (5, 1): the cursor stops at x 1,
      // the line goes on diagonally to column 0; back along row 11.
      {.name = "FlickOffTheLeftEdgeKeepsItsLine",
       .script = "move 128 0\npress 0\nwait 1\nmove -320 320\nwait 1\nmove 160 0\nwait 1\nrelease 0\nwait 1\n",
       .finalEdits = Cells({{{5, 1, 1}, {4, 2, 1}, {3, 3, 1}, {2, 4, 1}, {1, 5, 1}, {0, 6, 1}}, Row(0, 5, 11, 1)})},
      // Up and right past the screen from (9, 6), onto the box, which a held
      // button doesn't open; back along row 0.
      {.name = "FlickOffTheTopEdgeOverTheBoxAndBack",
       .script = "move 256 150\npress 0\nwait 1\nmove 320 -320\nwait 1\ndump @box\nmove -320 0\nwait 1\n"
                 "release 0\nwait 1\n",
       .shots = {{"box",
                  {626, 1, 0, 1},
                  {{9, 6, 1}, {10, 5, 1}, {11, 4, 1}, {12, 3, 1}, {13, 2, 1}, {14, 1, 1}, {15, 0, 1}}}},
       .finalEdits =
           Cells({{{9, 6, 1}, {10, 5, 1}, {11, 4, 1}, {12, 3, 1}, {13, 2, 1}, {14, 1, 1}}, Row(9, 18, 0, 1)})},
      // A press below the view, dragged in, paints from the edge on.
      {.name = "PressBelowTheViewDraggedInPaintsFromTheEdge",
       .script = "move 0 400\npress 0\nwait 1\nmove 0 -200\nwait 1\nrelease 0\nwait 1\n",
       .finalEdits = Column(1, 7, 11, 1)},
      // The first frame of a stroke paints only its own cell, whatever the
      // motion its poll brought.
      {.name = "PressWithAMovePaintsOnlyItsCell",
       .script = "move 200 0\npress 0\nwait 1\nrelease 0\nwait 1\n",
       .finalEdits = {{7, 1, 1}}},
  };
}

std::vector<Case> EdgeCases() {
  return {
      {.name = "ClickAfterAFlickLeftPaintsColumn0",
       .script = "move -1000 0\nwait 1\nclick 0\nwait 2\ndump @left\n",
       .shots = {{"left", {1, 50, 0, 1}, {{0, 1, 1}}}},
       .finalEdits = {{0, 1, 1}}},
      {.name = "ClickAfterAFlickUpPaintsRow0",
       .script = "move 0 -1000\nwait 1\nclick 0\nwait 2\n",
       .finalEdits = {{1, 0, 1}}},
      // Stopped at 639 and 479 exactly: one tile back is the view's last column and row.
      {.name = "FlicksRightAndDownStopAtTheLastPixel",
       .script = "move 1000 0\nwait 1\nmove -32 0\nwait 1\nclick 0\nwait 2\n"
                 "move 0 1000\nwait 1\nmove 0 -96\nwait 1\nclick 0\nwait 2\ndump @corner\n",
       .shots = {{"corner", {607, 383, 0, 1}, {{18, 1, 1}, {18, 11, 1}}}},
       .finalEdits = {{18, 1, 1}, {18, 11, 1}}},
      // A flick to the top right corner lands on the selected-tile box.
      {.name = "FlickToTheCornerOpensThePicker",
       .script = "move 1000 -1000\nwait 1\nclick 0\nwait 1\nmove -539 199\nwait 1\nclick 0\nwait 3\ndump @picked\n",
       .shots = {{"picked", {100, 200, 0, 123}}}},
      // In the picker too: from (620, 10) a flick left stops at x 1.
      {.name = "PickerMovesStopAtTheEdges",
       .script = kOpenPicker + "move -1000 200\nwait 1\nclick 0\nwait 3\ndump @picked\n",
       .shots = {{"picked", {1, 210, 0, 120}}}},
  };
}

std::vector<Case> PickerCases() {
  const std::string pick123 = kOpenPicker + "move -520 190\nwait 1\nclick 0\nwait 3\n";
  return {
      {.name = "EscapeInThePickerKeepsTheSelection",
       .script = pick123 + "move 520 -190\nclick 0\nwait 1\nkey escape\nwait 1\ndump @back\n",
       .shots = {{"back", {620, 10, 0, 123}}}},
      // The repeats of an Esc that closed the picker don't close it when it
      // opens again; a new press does.
      {.name = "EscapeRepeatsDontCloseThePickerOpenedAgain",
       .script = kOpenPicker + "key escape\nwait 1\nwait 1\nclick 0\nwait 1\nkey escape repeat\nwait 1\n" +
                 "dump @open\nkey escape\nwait 1\nwait 1\ndump @closed\n",
       .shots = {{.file = "open", .view = {620, 10, 0, 1}, .kind = ShotKind::Picker}, {"closed", {620, 10, 0, 1}}}},
      // The picker's last picture is followed by the editor's, with the
      // selection as it was; then the editor closes and saves.
      {.name = "CloseRequestInThePickerSaves",
       .script = "click 0\nwait 2\n" + kOpenPicker + "close\nwait 1\ndump @back\nwait 1\ndump @late\n",
       .shots = {{"back", {620, 10, 0, 1}, {{1, 1, 1}}}, {.file = "late", .kind = ShotKind::Absent}},
       .finalEdits = {{1, 1, 1}}},
      {.name = "F12InThePickerSaves",
       .script = "click 0\nwait 2\n" + kOpenPicker + "key f12\nwait 1\ndump @back\nwait 1\ndump @late\n",
       .shots = {{"back", {620, 10, 0, 1}, {{1, 1, 1}}}, {.file = "late", .kind = ShotKind::Absent}},
       .finalEdits = {{1, 1, 1}}},
      // Keys other than Esc and F12 do nothing while the picker is open.
      {.name = "OtherKeysInThePickerDoNothing",
       .script = kOpenPicker + "key end\nkey f1\nwait 1\nmove -520 190\nwait 1\nclick 0\nwait 3\ndump @picked\n",
       .shots = {{"picked", {100, 200, 0, 123}}}},
  };
}

std::vector<Case> GettingAroundCases() {
  return {
      {.name = "HomeEndAndPageKeysJumpWithinTheLevel",
       .script = "key end\nwait 1\ndump @end\nkey home\nwait 1\ndump @home\nkey pagedown\nwait 1\ndump @down\n"
                 "key pagedown\nkey pagedown\nkey pagedown\nkey pagedown\nwait 1\ndump @last\n"
                 "key pageup\nwait 1\ndump @up\nkey home\nkey pageup\nwait 1\ndump @first\n",
       .shots = {{"end", {50, 50, 81, 1}},
                 {"home", {50, 50, 0, 1}},
                 {"down", {50, 50, 19, 1}},
                 {"last", {50, 50, 81, 1}},
                 {"up", {50, 50, 62, 1}},
                 {"first", {50, 50, 0, 1}}}},
      // Shift+arrows step one column a press; while Shift is held the arrows
      // don't scroll per frame, and an arrow's key message alone does nothing.
      {.name = "ShiftArrowsStepOneColumn",
       .script = "key shift+right\nkey shift+right\nkey shift+right\nwait 1\ndump @three\n"
                 "key shift+left\nkey right\nwait 1\ndump @two\n"
                 "keys LSHIFT RIGHT\nwait 5\ndump @held\nkeys RSHIFT LEFT\nwait 5\nkeys\ndump @still\n"
                 "key shift+left\nkey shift+left\nkey shift+left\nwait 1\ndump @zero\n",
       .shots = {{"three", {50, 50, 3, 1}},
                 {"two", {50, 50, 2, 1}},
                 {"held", {50, 50, 2, 1}},
                 {"still", {50, 50, 2, 1}},
                 {"zero", {50, 50, 0, 1}}}},
      // Three columns a notch, towards the user to the right, within the level.
      {.name = "WheelScrollsThreeColumnsANotch",
       .script = "wheel 1\nwait 1\ndump @three\nwheel 2\nwait 1\ndump @nine\nwheel -1\nwait 1\ndump @six\n"
                 "wheel -5\nwait 1\ndump @zero\nwheel 100\nwait 1\ndump @end\n",
       .shots = {{"three", {50, 50, 3, 1}},
                 {"nine", {50, 50, 9, 1}},
                 {"six", {50, 50, 6, 1}},
                 {"zero", {50, 50, 0, 1}},
                 {"end", {50, 50, 81, 1}}}},
      // The middle button selects the tile under the cursor; a cell holding 0
      // leaves the selection.
      {.name = "MiddleButtonPicksUpTheTileUnderTheCursor",
       .script = "move 64 32\nclick 2\nwait 1\ndump @picked\nmove 64 0\n"
                 "click 1\nwait 2\nclick 2\nwait 1\ndump @empty\n",
       .shots = {{"picked", {114, 82, 0, LevelPatternByte(3, 2)}},
                 {"empty", {178, 82, 0, LevelPatternByte(3, 2)}, {{5, 2, 0}}}},
       .finalEdits = {{5, 2, 0}}},
  };
}

std::vector<Case> StatusCases() {
  return {
      {.name = "StatusLineShowsAndHidesWithF1",
       .script = "wait 1\ndump @off\nkey f1\nwait 1\ndump @on\nmove 64 32\nwait 1\ndump @moved\n"
                 "key end\nwait 1\ndump @scrolled\nkey f1\nwait 1\ndump @hidden\n",
       .shots = {{"off", {50, 50, 0, 1}},
                 {"on", {50, 50, 0, 1}, {}, Status::On},
                 {"moved", {114, 82, 0, 1}, {}, Status::On, "on"},
                 {"scrolled", {114, 82, 81, 1}, {}, Status::On, "moved"},
                 {"hidden", {114, 82, 81, 1}}}},
  };
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (auto part : {UndoCases(), DragCases(), EdgeCases(), PickerCases(), GettingAroundCases(), StatusCases()}) {
    cases.insert(cases.end(), part.begin(), part.end());
  }
  return cases;
}

class Editing : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { folders = MakeRunFolders(); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folders.root);
  }
  RunFolders folders;
};

TEST_P(Editing, Run) {
  // The rows play on the fixture folder that Case's defaults describe, and are
  // judged by their shots and by vmr.lvl at the end.
  const Case& row = GetParam();
  WriteFixtures(folders.work, "100 vmr.lvl\n");
  const std::vector<std::uint8_t> original = MakeLevelFile(100);
  WriteFile(folders.work + "/vmr.lvl", original);
  std::string script = row.script;
  for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at)) {
    script.replace(at, 1, folders.root + "/");
  }
  const std::string scriptPath = folders.root + "/script.txt";
  WriteTextFile(scriptPath, script);
  // The notices of undo and redo are the blocks tests' (tests/e2e/blocks_tests.cpp): here the band shows only the
  // status line.
  const RunResult result = RunEditor(folders.work, scriptPath, folders.temp, folders.root, "", "QUILLMOOR_NOTICE_MS=0");
  SCOPED_TRACE("standard error:\n" + result.standardError);
  EXPECT_EQ(result.exitStatus, 0);

  const Level loaded = ReadLevelBytes(original, 100);
  const Image sheet = MakeTileSheet();
  const Image editorImages = MakeEditorImages();
  const std::vector<Rgb> palette = FixturePalette();
  ExpectShots(folders.root, row.shots, {sheet, editorImages, palette, loaded});

  Level saved = loaded;
  for (const Cell& cell : row.finalEdits) saved.Set(cell.column, cell.row, cell.value);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFile(folders.work + "/vmr.lvl", bytes));
  const std::vector<std::uint8_t> expected = LevelFileBytes(saved);
  ASSERT_EQ(bytes.size(), expected.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(int(bytes[i]), int(expected[i])) << "level cell (" << i / kRows << ", " << i % kRows << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, Editing, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The status area of the first frame with the status line on, for a level
// saved under name.
Image StatusAreaFor(const std::string& name) {
  const RunFolders folders = MakeRunFolders();
  WriteFixtures(folders.work, "100 " + name + "\n");
  WriteFile(folders.work + "/" + name, MakeLevelFile(100));
  WriteTextFile(folders.root + "/script.txt", "key f1\nwait 1\ndump " + folders.root + "/on\n");
  const RunResult result = RunEditor(folders.work, folders.root + "/script.txt", folders.temp, folders.root, "");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  Frame frame;
  EXPECT_EQ(ReadDump(folders.root + "/on", frame), "") << name;
  Image area = frame.image;
  area.pixels.erase(area.pixels.begin(),
                    area.pixels.begin() + std::min<std::size_t>(area.pixels.size(), kStatusTop * kScreenWidth));
  fs::remove_all(folders.root);
  return area;
}

// A long name shows its end, which tells the levels of a folder apart, and
// a letter the font lacks is one '?', however many bytes it takes.
TEST(StatusLine, ShowsTheEndOfALongNameAndOneMarkALetter) {
  const std::string start(74, 'p');
  const Image first = StatusAreaFor(start + "1.lvl");
  EXPECT_NE(StatusAreaFor(start + "2.lvl").pixels, first.pixels) << "names that differ at the end look the same";
  EXPECT_EQ(StatusAreaFor("q" + start.substr(1) + "1.lvl").pixels, first.pixels)
      << "the start of a 79-character name is shown";
#ifndef QUILLMOOR_EDITOR_UNDER_WINE  // "?" is no letter of a Windows name
  EXPECT_EQ(StatusAreaFor("ch\xC3\xA2teau.lvl").pixels, StatusAreaFor("ch?teau.lvl").pixels);
#endif
}

}  // namespace
}  // namespace e2e
