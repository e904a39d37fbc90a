// The editor end to end: each row sets up a fresh folder with small fixtures,
// plays a script through the shipped binary and compares the dumped frames and
// the level file with the model in harness.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/editor_case.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The way out of a refused sheet, after the box's blank line, up to the
// level tool's command as it is typed here (lower case, as
// standardErrorContains is compared).
const std::string kSheetWayOut =
    "make ex.bmp from the drawing (any png or bmp of up to 640 x 480 pixels, its transparency kept), or save it from "
    "the drawing program as a 256-colour bmp. to make it from the drawing, in the level folder: ";

// Both end columns are included: Trail(2, 6, 1, 1) gives the five cells from column 2 to column 6
// of row 1. If fromColumn is greater than toColumn the result is empty.
std::vector<Cell> Trail(int fromColumn, int toColumn, int row, int value) {
  std::vector<Cell> cells;
  for (int c = fromColumn; c <= toColumn; ++c) cells.push_back({c, row, value});
  return cells;
}

// Opens the picker in the first frame with the cursor at (620, 10); its first
// pass is present 1.
const std::string kOpenPicker = "move 570 -40\nclick 0\nwait 1\n";
// Picks tile 123 at (100, 200); present 4 is the editor frame after the pick,
// present 5 the next one, whose poll sees the button up again.
const std::string kPick123 = kOpenPicker + "move -520 190\nwait 1\nclick 0\nwait 1\nwait 1\nwait 1\n";

// Rows for painting, erasing, scrolling, cursor moves, failed polls and the ways to end. The
// cursor starts at (50, 50) and a move is relative to where it stands, so "move 100 60" puts it at
// (150, 110). Cells are 32 pixels square: 150 / 32 = 4 and 110 / 32 = 3 give the cell {4, 3}. With
// a scroll, the column is 32nds of x plus the scroll: at x 50 and scroll 81 it is 1 + 81 = 82, the
// last column of the long trail.
std::vector<Case> EditingCases() {
  // The frames fix the order of work within a tick. RIGHT is applied before LEFT: at 0 the two
  // give 0, 1, 0, while at the right end, 100 - 19 = 81, RIGHT is stopped and LEFT leaves 80.
  // Scrolling comes before painting, which is why the first cell at scroll 1 is column 2, not 1.
  // Painting comes before erasing, so both buttons leave 0. The view ends at x 607 and y 383; the
  // box starts at x 608 and ends at y 31.
  return {
      {.name = "PaintsTheCellUnderTheCursor",
       .script = "move 100 60\npress 0\nwait 1\ndump @f1\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f1", 150, 110, 0, 1, {{4, 3, 1}})},
       .finalEdits = {{4, 3, 1}}},
      {.name = "DragLeavesATrail",
       .script = "press 0\nwait 1\nmove 32 0\nwait 1\nmove 32 32\nwait 1\ndump @f3\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f3", 114, 82, 0, 1, {{1, 1, 1}, {2, 1, 1}, {3, 2, 1}})},
       .finalEdits = {{1, 1, 1}, {2, 1, 1}, {3, 2, 1}}},
      {.name = "EraseDragWritesZero",
       .script = "press 1\nwait 1\nmove 32 0\nwait 1\nmove 32 32\nwait 1\ndump @f3\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f3", 114, 82, 0, 1, {{1, 1, 0}, {2, 1, 0}, {3, 2, 0}})},
       .finalEdits = {{1, 1, 0}, {2, 1, 0}, {3, 2, 0}}},
      {.name = "BothButtonsPaintThenErase",
       .script = "move 100 60\npress 0\npress 1\nwait 1\ndump @f1\nrelease 1\nwait 1\ndump @f2\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f1", 150, 110, 0, 1, {{4, 3, 0}}), EditorShot("f2", 150, 110, 0, 1, {{4, 3, 1}})},
       .finalEdits = {{4, 3, 1}}},
      {.name = "Width19DoesNotScroll",
       .lengthText = "19 w19.lvl\n",
       .levels = {{"w19.lvl", 19}},
       .script = "keys RIGHT\npress 0\nwait 3\ndump @f3\n",
       .savedLevel = "w19.lvl",
       .width = 19,
       .shots = {EditorShot("f3", 50, 50, 0, 1, {{1, 1, 1}})},
       .finalEdits = {{1, 1, 1}}},
      {.name = "Width20ScrollsBetweenZeroAndOne",
       .lengthText = "20 w20.lvl\n",
       .levels = {{"w20.lvl", 20}},
       .script = "keys RIGHT\npress 0\nwait 3\ndump @f3\nkeys LEFT\nwait 3\ndump @f6\n",
       .savedLevel = "w20.lvl",
       .width = 20,
       .shots = {EditorShot("f3", 50, 50, 1, 1, {{2, 1, 1}}), EditorShot("f6", 50, 50, 0, 1, {{2, 1, 1}, {1, 1, 1}})},
       .finalEdits = {{2, 1, 1}, {1, 1, 1}}},
      {.name = "Width100ScrollsFromZeroTo81",
       .script = "keys RIGHT\npress 0\nwait 90\ndump @f90\nkeys LEFT\nrelease 0\nwait 85\ndump @f175\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f90", 50, 50, 81, 1, Trail(2, 82, 1, 1)),
                 EditorShot("f175", 50, 50, 0, 1, Trail(2, 82, 1, 1))},
       .finalEdits = Trail(2, 82, 1, 1)},
      {.name = "BothArrowsAtColumnZeroStayThere",
       .script = "keys LEFT RIGHT\npress 0\nwait 2\ndump @f2\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f2", 50, 50, 0, 1, {{1, 1, 1}})},
       .finalEdits = {{1, 1, 1}}},
      {.name = "BothArrowsAtTheRightEndHoldWidthMinus20",
       .script = "keys RIGHT\nwait 81\ndump @f81\nkeys LEFT RIGHT\npress 0\nwait 1\ndump @f82\nwait 3\ndump @f85\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f81", 50, 50, 81, 1), EditorShot("f82", 50, 50, 80, 1, {{81, 1, 1}}),
                 EditorShot("f85", 50, 50, 80, 1, {{81, 1, 1}})},
       .finalEdits = {{81, 1, 1}}},
      // A move past an edge stops at it (1 to 639, 1 to 479), each axis on its own.
      {.name = "CursorMovesStopAtTheEdgesPerAxis",
       .script = "move -49 0\nwait 1\ndump @c1\n"
                 "move -1 0\nwait 1\ndump @c2\n"
                 "move 5 -50\nwait 1\ndump @c3\n"
                 "move 0 -49\nwait 1\ndump @c4\n"
                 "move 633 478\nwait 1\ndump @c5\n"
                 "move 1 1\nwait 1\ndump @c6\n"
                 "move -19 -429\nwait 1\ndump @c7\n"
                 "move 100 -10\nwait 1\ndump @c8\n"
                 "move -620 0\nwait 1\nmove 0 -1000000\nwait 1\ndump @c10\n"
                 "move 2147483647 2147483647\nwait 1\ndump @c11\nmove -2147483648 -2147483648\nwait 1\ndump @c12\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("c1", 1, 50, 0, 1), EditorShot("c2", 1, 50, 0, 1), EditorShot("c3", 6, 1, 0, 1),
                 EditorShot("c4", 6, 1, 0, 1), EditorShot("c5", 639, 479, 0, 1), EditorShot("c6", 639, 479, 0, 1),
                 EditorShot("c7", 620, 50, 0, 1), EditorShot("c8", 639, 40, 0, 1), EditorShot("c10", 19, 1, 0, 1),
                 EditorShot("c11", 639, 479, 0, 1), EditorShot("c12", 1, 1, 0, 1)}},
      {.name = "ViewHitTestsAtItsLastPixels",
       .script = "move 557 333\npress 0\nwait 1\ndump @h1\n"
                 "move 1 0\nwait 1\nmove -1 1\nwait 1\ndump @h3\n"
                 "release 0\npress 1\nmove 0 -383\nwait 1\n"
                 "move 13 10\nwait 1\nrelease 1\nwait 1\nmove -570 390\npress 1\nwait 1\ndump @h6\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("h1", 607, 383, 0, 1, {{18, 11, 1}}), EditorShot("h3", 607, 384, 0, 1, {{18, 11, 1}}),
                 EditorShot("h6", 50, 401, 0, 1, {{18, 11, 1}, {18, 0, 0}})},
       .finalEdits = {{18, 11, 1}, {18, 0, 0}}},
      {.name = "BoxHitTestAtItsLowerEdge",
       .script = "move 558 -18\nclick 0\nwait 1\ndump @b1\nwait 1\n"
                 "move 0 -1\nclick 0\nwait 1\ndump @b3\n"
                 "fail mouse 1\nwait 1\ndump @b4\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("b1", 608, 32, 0, 1), PickerShot("b3", 608, 31), EditorShot("b4", 608, 31, 0, 1)}},
      {.name = "BoxTopRightCornerOpensThePicker",
       .script = "move 589 -49\nclick 0\nwait 1\ndump @p1\nmove -539 199\nwait 1\nclick 0\nwait 1\nwait 1\ndump @e4\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p1", 639, 1), EditorShot("e4", 100, 200, 0, 123)}},
      {.name = "FailedKeyboardPollChangesNothingThatFrame",
       .script =
           "keys RIGHT\npress 0\nmove 32 0\nfail keyboard 1\nwait 1\ndump @f1\nwait 1\ndump @f2\nkeys\nrelease 0\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f1", 50, 50, 0, 1), EditorShot("f2", 82, 50, 1, 1, {{3, 1, 1}})},
       .finalEdits = {{3, 1, 1}}},
      {.name = "FailedMousePollsChangeNothingAndKeepTheMotion",
       .script = "keys RIGHT\npress 0\nfail mouse 2 after 1\nwait 1\ndump @f1\n"
                 "move 600 0\nwait 1\nmove -500 0\nwait 1\ndump @f3\nwait 1\ndump @f4\nkeys\nrelease 0\n",
       .savedLevel = "vmr.lvl",
       // The button stayed down: the motion that comes in one piece is a drag.
       .shots = {EditorShot("f1", 50, 50, 1, 1, {{2, 1, 1}}), EditorShot("f3", 50, 50, 1, 1, {{2, 1, 1}}),
                 EditorShot("f4", 150, 50, 2, 1, Trail(2, 6, 1, 1))},
       .finalEdits = Trail(2, 6, 1, 1)},
      {.name = "FailedFlipsLeaveTheOldPictureShown",
       .script = "wait 1\ndump @f1\nfail flip 60\nmove 10 0\nwait 1\ndump @f2\n"
                 "fail flip 59\nmove 10 0\nwait 1\ndump @f3\nmove 10 0\nwait 1\ndump @f4\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("f1", 50, 50, 0, 1), EditorShot("f2", 50, 50, 0, 1), EditorShot("f3", 70, 50, 0, 1),
                 EditorShot("f4", 80, 50, 0, 1)}},
      {.name = "InactivePeriodReportsTheMotionInOnePiece",
       .script = "keys RIGHT\nwait 1\ndeactivate\nwait 1\nmove 600 0\ndump @i1\nwait 1\nactivate 3\nwait 1\n"
                 "move -500 10\nwait 1\nactivate 2\nwait 1\ndump @a2\nkeys\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("i1", 50, 50, 1, 1), EditorShot("a2", 150, 60, 2, 1)}},
      {.name = "InactivePeriodPaintsNothingUntilActivated",
       .script = "press 0\nwait 1\ndeactivate\nwait 1\nmove 64 0\nwait 1\nmove 0 64\nwait 1\nactivate\nwait 1\n"
                 "dump @a2\n",
       .savedLevel = "vmr.lvl",
       // Held through the inactive spell, the button drags a line on from (1, 1).
       .shots = {EditorShot("a2", 114, 114, 0, 1, {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}})},
       .finalEdits = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},
      {.name = "SaveReplacesALinkAtItsTargetKeepingItsMode",
       .levels = {{.name = "vmr.lvl", .linkTarget = "real.lvl", .mode = 0640}},
       .script = "press 0\nwait 1\n",
       .savedLevel = "vmr.lvl",
       .finalEdits = {{1, 1, 1}}},
      {.name = "EscapeSavesAndEnds",
       .script = "press 0\nwait 1\nkey a\nwait 1\nkey escape\nwait 1\ndump @late\n",
       .savedLevel = "vmr.lvl",
       .shots = {AbsentShot("late")},
       .finalEdits = {{1, 1, 1}}},
      {.name = "F12SavesAndEnds",
       .script = "move 32 0\npress 0\nwait 2\nkey f12\nwait 1\ndump @late\n",
       .savedLevel = "vmr.lvl",
       .shots = {AbsentShot("late")},
       .finalEdits = {{2, 1, 1}}},
      {.name = "EscapeBeforeTheFirstFrameSavesItAsLoaded",
       .script = "key escape\npress 0\nwait 1\ndump @late\n",
       .savedLevel = "vmr.lvl",
       .shots = {AbsentShot("late")}},
      {.name = "CloseLineSavesAndEnds",
       .script = "press 0\nwait 1\nclose\nwait 1\ndump @late\n",
       .savedLevel = "vmr.lvl",
       .shots = {AbsentShot("late")},
       .finalEdits = {{1, 1, 1}}},
      // The script's own errors end the run before start-up, touching nothing.
      {.name = "MalformedLineEndsWithItsFileAndLine",
       .script = "press 0\nwait 1\nwait 0\n",
       .exitStatus = 2,
       .standardErrorContains = "script.txt:3: "},
      {.name = "FailInitAfterTheFirstWaitIsMalformed",
       .script = "wait 1\nfail-init SetDisplayMode\n",
       .exitStatus = 2,
       .standardErrorContains = "script.txt:2: "},
      // A picker held on tile 0 never picks; the script's final close ends it
      // with the selection unchanged, and the editor saves.
      {.name = "ScriptEndClosesAPickerHeldOnTile0",
       .script = kOpenPicker + "move -600 0\nwait 1\npress 0\n",
       .savedLevel = "vmr.lvl"},
  };
}

// Rows for the tile picker. The sheet is 20 tiles across, so a pick gives y / 32 * 20 + x / 32:
// (100, 200) is 6 * 20 + 3 = 123, (620, 10) is 19 and (490, 400) is 12 * 20 + 15 = 255. The same
// position is also a cell of the view once the picker has closed: (100, 200) lies over cell {3,
// 6}, while (100, 400) is below the view, so an erase there changes nothing.
std::vector<Case> PickerCases() {
  // A click takes effect one present later than it is polled. In the first row the click and a
  // move of 50 fall in one tick: p4 still shows the picker, now at (150, 200), and only e5 shows
  // the editor. The tile is 123, the one under (100, 200), and not 124 from the new position. The
  // paint that follows does use the new position, cell {4, 6}. A new row that picks a tile
  // therefore needs two waits after its click.
  return {
      {.name = "PickerOpensMovesAndPicksWithTheExtraPass",
       .script = kOpenPicker + "dump @p1\nmove -620 -10\nwait 1\ndump @p2\nmove 99 199\nwait 1\ndump @p3\n" +
                 "click 0\nmove 50 0\nwait 1\ndump @p4\nwait 1\ndump @e5\nwait 1\npress 0\nwait 1\ndump @e7\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p1", 620, 10), PickerShot("p2", 1, 1), PickerShot("p3", 100, 200),
                 PickerShot("p4", 150, 200), EditorShot("e5", 150, 200, 0, 123),
                 EditorShot("e7", 150, 200, 0, 123, {{4, 6, 123}})},
       .finalEdits = {{4, 6, 123}},
       .minimumMilliseconds = 200},
      {.name = "PickerClickOnTileZeroKeepsItOpen",
       .script = kOpenPicker + "move -610 0\nwait 1\nclick 0\nwait 1\ndump @p3\nmove 100 0\nwait 1\ndump @p4\n" +
                 "click 0\nwait 1\nwait 1\ndump @e6\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p3", 10, 10), PickerShot("p4", 110, 10), EditorShot("e6", 110, 10, 0, 3)}},
      // Once the button has been seen up, a press held from tile 0 counts
      // where it is dragged to.
      {.name = "PickerPressOnTile0DraggedOntoTile7Picks7",
       .script = kOpenPicker + "move -610 0\nwait 1\npress 0\nwait 1\ndump @p3\nmove 224 0\nwait 1\nwait 1\nwait 1\n" +
                 "dump @e6\nrelease 0\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p3", 10, 10), EditorShot("e6", 234, 10, 0, 7)}},
      // A press of more than 100 ms is still down at the picker's first poll:
      // the picker stays open until a new press.
      {.name = "PickerPressHeldAtItsFirstPollPicksNothing",
       .script = "move 570 -40\npress 0\nwait 1\ndump @p1\nwait 1\ndump @p2\nrelease 0\nwait 1\ndump @p3\n"
                 "click 0\nwait 1\nwait 1\ndump @e5\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p1", 620, 10), PickerShot("p2", 620, 10), PickerShot("p3", 620, 10),
                 EditorShot("e5", 620, 10, 0, 19)}},
      {.name = "PickerPressFromBeforeItOpenedNeverPicks",
       .script = "move 570 -40\npress 0\nwait 1\nmove -520 190\nwait 1\ndump @p2\nmove 10 0\nwait 1\ndump @p3\n"
                 "release 0\nwait 1\ndump @p4\nclick 0\nwait 1\nwait 1\ndump @e6\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p2", 100, 200), PickerShot("p3", 110, 200), PickerShot("p4", 110, 200),
                 EditorShot("e6", 110, 200, 0, 123)}},
      // A cell holds a byte: 260 and 299 can't be picked, 255 can.
      {.name = "PickerTilesAbove255KeepItOpen",
       .script = kOpenPicker + "move 19 469\nwait 1\ndump @p2\nclick 0\nwait 1\ndump @p3\n" +
                 "move -629 -59\nwait 1\nclick 0\nwait 1\ndump @p5\n" +
                 "move 480 -20\nwait 1\nclick 0\nwait 1\nwait 1\ndump @e8\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p2", 639, 479), PickerShot("p3", 639, 479), PickerShot("p5", 10, 420),
                 EditorShot("e8", 490, 400, 0, 255)}},
      {.name = "PickerFailedFirstPollGives1WithoutDrawing",
       .script = kPick123 + "dump @e5\nmove 520 -190\nclick 0\nfail mouse 1 after 1\nwait 1\ndump @e6\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e5", 100, 200, 0, 123), EditorShot("e6", 620, 10, 0, 1)}},
      {.name = "PickerFailedLaterPollGives1AfterItsPicture",
       .script = kPick123 + "move 520 -190\nclick 0\nwait 1\ndump @p6\nfail mouse 1\nmove -520 190\nwait 1\n" +
                 "dump @e7\nwait 1\ndump @e8\n",
       .savedLevel = "vmr.lvl",
       .shots = {PickerShot("p6", 620, 10, 123), EditorShot("e7", 620, 10, 0, 1), EditorShot("e8", 100, 200, 0, 1)}},
      // The press that picked paints only after a poll has seen it up.
      {.name = "PickerPressHeldPastThePickPaintsNothing",
       .script = kOpenPicker + "move -520 190\nwait 1\npress 0\nwait 1\nwait 1\ndump @e4\nwait 1\ndump @e5\n" +
                 "move 32 0\nwait 1\ndump @e6\nrelease 0\nwait 1\npress 0\nwait 1\ndump @e8\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e4", 100, 200, 0, 123), EditorShot("e5", 100, 200, 0, 123),
                 EditorShot("e6", 132, 200, 0, 123), EditorShot("e8", 132, 200, 0, 123, {{4, 6, 123}})},
       .finalEdits = {{4, 6, 123}}},
      // Held over the box after a pick there, the button doesn't reopen it.
      {.name = "PickerPressHeldOnTheBoxDoesNotReopenIt",
       .script = kOpenPicker + "press 0\nwait 1\nwait 1\ndump @e3\nwait 1\ndump @e4\nrelease 0\nwait 1\n" +
                 "click 0\nwait 1\ndump @p6\nmove -520 190\nwait 1\nclick 0\nwait 1\nwait 1\ndump @e9\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e3", 620, 10, 0, 19), EditorShot("e4", 620, 10, 0, 19), PickerShot("p6", 620, 10, 19),
                 EditorShot("e9", 100, 200, 0, 123)}},
      // A drag onto the box, or a release and a press within one tick, is one
      // press that began elsewhere; a press after a poll saw the button up opens it.
      {.name = "PickerNotOpenedByADragOntoTheBox",
       .script = "move 550 -40\npress 0\nwait 1\nmove 20 0\nwait 1\ndump @e2\nrelease 0\nclick 0\nwait 1\n"
                 "dump @e3\nwait 1\nclick 0\nwait 1\ndump @p5\nmove -520 190\nwait 1\nclick 0\nwait 1\nwait 1\n"
                 "dump @e8\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e2", 620, 10, 0, 1, {{18, 0, 1}}), EditorShot("e3", 620, 10, 0, 1, {{18, 0, 1}}),
                 PickerShot("p5", 620, 10), EditorShot("e8", 100, 200, 0, 123, {{18, 0, 1}})},
       .finalEdits = {{18, 0, 1}}},
      {.name = "PickerEraseInTheSameFrame",
       .script = kOpenPicker + "move -520 190\nwait 1\nclick 0\npress 1\nwait 1\nwait 1\ndump @e4\nrelease 1\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e4", 100, 200, 0, 123, {{3, 6, 0}})},
       .finalEdits = {{3, 6, 0}}},
      {.name = "PickerCursorLeftBelowTheViewErasesNothing",
       .script = kOpenPicker + "move -520 390\nwait 1\nclick 0\npress 1\nwait 1\nwait 1\ndump @e4\nrelease 1\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e4", 100, 400, 0, 243)}},
      // Esc closes only the picker, and its key repeats close nothing; a new
      // press of Esc closes the editor.
      {.name = "EscapeWhileThePickerIsOpenClosesOnlyThePicker",
       .script = "press 0\nwait 1\nrelease 0\nwait 1\nmove 570 -40\nclick 0\nwait 1\nkey escape\nwait 1\ndump @e4\n"
                 "key escape repeat\nwait 1\nkey escape repeat\nwait 1\ndump @e6\nkey escape\nwait 1\ndump @late\n",
       .savedLevel = "vmr.lvl",
       .shots = {EditorShot("e4", 620, 10, 0, 1, {{1, 1, 1}}), EditorShot("e6", 620, 10, 0, 1, {{1, 1, 1}}),
                 AbsentShot("late")},
       .finalEdits = {{1, 1, 1}}},
  };
}

// Each row makes one part of start-up fail and expects exit status 1, one message and no dump,
// apart from the palette row at the end, where the editor goes on and saves.
std::vector<Case> StartupCases() {
  // The script's word for a step, and the message box text its failure must give without the
  // "Quillmoor: " prefix, which Exactly adds.
  struct Step {
    const char* step;
    const char* text;
  };
  // The keyboard and the mouse share several texts, such as the one for Acquire, so the text alone
  // doesn't always tell which device failed. The rows built from this list fail one step each, and
  // the step is kept in the row's name.
  const Step steps[] = {
      {"DirectDrawCreate", "DirectDrawCreate FAILED"},
      {"QueryInterface", "QueryInterface FAILED"},
      {"SetCooperativeLevel", "SetCooperativeLevel FAILED"},
      {"SetDisplayMode", "SetDisplayMode FAILED"},
      {"CreateSurface", "CreateSurface FAILED"},
      {"GetAttachedSurface", "GetAttachedSurface FAILED"},
      {"DirectInputCreate", "Direct Input init FAILED"},
      {"keyboard.CreateDevice", "Direct keyboard init FAILED"},
      {"keyboard.SetCooperativeLevel", "Direct Input set cooperative level FAILED"},
      {"keyboard.SetDataFormat", "Direct Input set data format FAILED"},
      {"keyboard.Acquire", "Direct Input aquire FAILED"},
      {"mouse.CreateDevice", "Direct mouse init FAILED"},
      {"mouse.SetCooperativeLevel", "Direct Input set cooperative level FAILED"},
      {"mouse.SetDataFormat", "Direct Input set data format FAILED"},
      {"mouse.Acquire", "Direct Input aquire FAILED"},
  };
  std::vector<Case> cases;
  for (const Step& step : steps) {
    std::string name = std::string("StartupFails_") + step.step;
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
    // "keyboard.Acquire" has to become "StartupFails_keyboard_Acquire".
    std::replace(name.begin(), name.end(), '.', '_');
    // The dump after the wait is there to be absent: if the editor got past the failed step and
    // played the script, the file "late" would exist and the shot would fail.
    cases.push_back({.name = name,
                     .script = std::string("fail-init ") + step.step + "\nwait 1\ndump @late\n",
                     .exitStatus = 1,
                     .messages = {Exactly(step.text)},
                     .shots = {AbsentShot("late")}});
  }
  // With checkMessageBoxes off, a line that starts with "Quillmoor: " is treated like any other
  // line, so the list of messages stays empty and the counts still agree. What remains required is
  // the word "window" somewhere on standard error, in either case of letters.
  cases.push_back({.name = "StartupFails_window",
                   .script = "fail-init window\nwait 1\ndump @late\n",
                   .exitStatus = 1,
                   .checkMessageBoxes = false,
                   .otherStandardError = true,
                   .standardErrorContains = "window",
                   .shots = {AbsentShot("late")}});
  // The script names the later step first. The expected box is that of SetDisplayMode, so it is
  // the order of start-up that decides which failure is reported, not the order of the fail-init
  // lines.
  cases.push_back({.name = "StartupStopsAtTheFirstOfSeveralSteps",
                   .script = "fail-init mouse.Acquire\nfail-init SetDisplayMode\nwait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("SetDisplayMode FAILED")},
                   .shots = {AbsentShot("late")}});
  // The text for Acquire is the same for both devices, but mouse.CreateDevice would give "Direct
  // mouse init FAILED". The box expected here can therefore only appear if the keyboard is
  // acquired before the mouse is created.
  cases.push_back({.name = "StartupKeyboardAcquireComesBeforeTheMouse",
                   .script = "fail-init mouse.CreateDevice\nfail-init keyboard.Acquire\nwait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("Direct Input aquire FAILED")},
                   .shots = {AbsentShot("late")}});
  // Standard error says where the editor looked and how to make a level
  // folder; the loader's text for a debugger shows only when asked for.
  cases.push_back({.name = "StartupWithoutTheTileSheet",
                   .sheet = false,
                   .script = "wait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("EX.BMP: no such file: tiles loading FAILED")},
                   .standardErrorContains = " new folder (or copy the demo level's folder)",
                   .shots = {AbsentShot("late")}});
  // The same start as in the row before, with the debug variable set. That row doesn't set
  // otherStandardError, so there the loader's line would fail as unexpected; here the line is a
  // note and must be present. The two rows together pin both sides of the switch.
  cases.push_back({.name = "StartupWithoutTheTileSheetDebugged",
                   .sheet = false,
                   .script = "wait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("EX.BMP: no such file: tiles loading FAILED")},
                   .standardErrorContains = " new folder (or copy the demo level's folder)",
                   .shots = {AbsentShot("late")},
#ifdef QUILLMOOR_EDITOR_UNDER_WINE
                   // Windows' debugger channel, not standard error.
                   .notes = {},
#else
                   .notes = {"handle is null"},
#endif
                   .environment = "QUILLMOOR_DEBUG=1"});
  // The sheet is written whole and then cut to 2000 bytes by the test, so its header still
  // describes the full picture. The way out is compared in lower case, and otherStandardError lets
  // the loader's own lines pass.
  cases.push_back({.name = "StartupWithATruncatedTileSheet",
                   .truncatedSheet = true,
                   .script = "wait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("EX.BMP: it holds fewer bytes than its header claims: tiles loading FAILED")},
                   .otherStandardError = true,
                   .standardErrorContains = kSheetWayOut,
                   .shots = {AbsentShot("late")}});
  // The tile sheet is present here, so the start gets as far as the second image, and the box must
  // name EDIT.BMP and not EX.BMP.
  cases.push_back({.name = "StartupWithoutTheEditorImages",
                   .editorImages = false,
                   .script = "wait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("EDIT.BMP: no such file: editor images loading FAILED")},
                   .otherStandardError = true,
                   .shots = {AbsentShot("late")}});
  // Without a palette every display entry stays black: both keys become
  // index 0, and every other colour its nearest other entry, index 1.
  cases.push_back({.name = "StartupWithoutAPaletteGoesOn",
                   .script = "fail-init CreatePalette\npress 0\nwait 1\ndump @f1\n",
                   .savedLevel = "vmr.lvl",
                   .shots = {EditorShot("f1", 50, 50, 0, 1, {{1, 1, 1}})},
                   .finalEdits = {{1, 1, 1}},
                   .blackPalette = true});
  return cases;
}

// One row of length.txt and the folder around it: the editor either opens
// `opened` at `width`, where a press paints cell (1, 1) and the level is saved
// with it, or refuses at start-up, saving nothing.
struct LengthRow {
  std::string name{};
  // With nullopt no file is written at all, which differs from an empty text. The default names
  // the level of the default fixture.
  std::optional<std::string> lengthText = "100 vmr.lvl\n";
  // Leaving this out puts a vmr.lvl of 100 columns in the folder; an empty list puts no level
  // there. Whatever is listed and isn't the opened level must be unchanged after the run.
  std::vector<LevelFixture> levels = {{"vmr.lvl"}};
  std::string opened{};  // empty: the start is refused
  int width = 100;
  // The boxes in the order they are shown. An empty list means that the run must show none.
  std::vector<MessageCheck> messages{};
  // Whole lines of standard error that aren't boxes. Each must be there, and a line that is
  // neither a box nor awaited fails the row.
  std::vector<std::string> notes{};
  std::vector<Backup> backups{};
  std::string standardErrorContains{};
  std::vector<std::string> absentOutside{};  // files the run must not make beside the folder
  // This name and the two below are what the test gives the files on disk. The editor looks for
  // its usual names, so a row can offer it "LENGTH.TXT" or "length.txt.txt" instead.
  std::string lengthName = "length.txt";
  std::string sheetName = "EX.BMP";
  std::string editorImagesName = "EDIT.BMP";
};

// Turns a row into a full case. The script, the exit status, the shots and the final edits all
// follow from whether `opened` is empty, so a row can't ask for a refusal and a saved level at
// once.
Case LengthCase(const LengthRow& row) {
  // Designated initializers must follow the order in which Case declares its members, not the
  // order of LengthRow; a new field has to be slotted in accordingly.
  Case played{.name = row.name,
              .lengthText = row.lengthText,
              .levels = row.levels,
              .messages = row.messages,
              .standardErrorContains = row.standardErrorContains,
              .width = row.width,
              .sheetName = row.sheetName,
              .editorImagesName = row.editorImagesName,
              .lengthName = row.lengthName,
              .notes = row.notes,
              .backups = row.backups};
  // A refused start leaves savedLevel empty, and with that Run demands that every fixture is as it
  // was and, when tracing is available, that no level file was written.
  if (row.opened.empty()) {
    played.script = "press 0\nwait 1\ndump @late\n";
    played.exitStatus = 1;
    played.shots = {AbsentShot("late")};
    // Shots are looked up in the folder above the level folder. An absent shot named "escape.lvl"
    // therefore checks that "../escape.lvl", as seen from the editor, was not made.
    for (const std::string& outside : row.absentOutside) played.shots.push_back(AbsentShot(outside));
  } else {
    // The cursor is still at (50, 50), so the press paints cell (1, 1) with tile 1. The one
    // changed cell shows that the level was saved after the edit and not merely left alone.
    played.script = "press 0\nwait 1\ndump @f1\n";
    // Run looks for a fixture of this name to know what was loaded. If there is none, as for
    // "new.lvl", the expected level starts empty at the row's width.
    played.savedLevel = row.opened;
    played.shots = {EditorShot("f1", 50, 50, 0, 1, {{1, 1, 1}})};
    played.finalEdits = {{1, 1, 1}};
  }
  return played;
}

// What length.txt names and how the editor takes it: the folder's files, the
// boxes and notes it shows, what it saves. How the file's words are read is
// the unit table's (tests/level/level_files_tests.cpp); these rows keep a
// width, a name, a refusal of each kind and the box that says each.
std::vector<Case> LengthCases() {
  // Only the start and the end are fixed; the empty middle accepts any wording. It serves the row
  // with width 18, one below the smallest width of 19, where the sentence between is left to the
  // unit table.
  const MessageCheck widthRefused{"Quillmoor: length.txt: ", "", "FAILED"};
  // 75 letters and the four characters of ".lvl" make 79, so a reader that cut the name shorter
  // would open and save another file than the one expected.
  const std::string name79 = std::string(75, 'n') + ".lvl";
  // A row states only what differs from the defaults. The row for a level that doesn't exist keeps
  // the default vmr.lvl beside it, which must come through unchanged. Columns count from 0: a file
  // of 100 columns opened at width 50 loses 50 to 99, and one of 50 columns opened at 60 gains 50
  // to 59. In the octal rows "040" is 4 * 8 = 32, so the columns not shown begin at 32. The
  // picture taken for a level has 8 + 2992 = 3000 bytes, the number its message quotes.
  const std::vector<LengthRow> rows = {
      {.name = "LengthOnlyANumberLoadsTheDefaultLevel",
       .lengthText = "50\n",
       .opened = "vmr.lvl",
       .width = 50,
       .messages = {Exactly("vmr.lvl holds 100 columns; length.txt gives 50: columns 50 to 99 are not shown, and the "
                            "file is kept as vmr.lvl.bak when the level is saved")},
       .backups = {{"vmr.lvl.bak", "vmr.lvl"}}},
      {.name = "LengthTheLargestWidth",
       .lengthText = "5453 big.lvl\n",
       .levels = {},
       .opened = "big.lvl",
       .width = 5453,
       .messages = {Exactly(
           "\"big.lvl\" does not exist: a new empty level of 5453 columns is started under that name")}},
      {.name = "LengthMissingGivesWidth100AndTheDefaultLevel", .lengthText = std::nullopt, .opened = "vmr.lvl"},
      // Without a length.txt the defaults are said as such.
      {.name = "LengthMissingAndNoLevelSaysBoth",
       .lengthText = std::nullopt,
       .levels = {},
       .opened = "vmr.lvl",
       .messages = {Exactly("There is no length.txt in this folder, and \"vmr.lvl\" does not exist: a new empty level "
                            "of 100 columns is started under that name")}},
      {.name = "LengthMissingBesideANarrowerLevel",
       .lengthText = std::nullopt,
       .levels = {{"vmr.lvl", 50}},
       .opened = "vmr.lvl",
       .messages = {Exactly("vmr.lvl holds 50 columns; there is no length.txt, so the width is 100: columns 50 to 99 "
                            "start empty, and the level is saved 100 columns wide")}},
      // Notepad's "length.txt" with the ending Explorer hides.
      {.name = "LengthSavedWithADoubleEndingIsRefused",
       .messages = {Exactly("length.txt is missing, but \"length.txt.txt\" is there: rename it to length.txt FAILED")},
       .standardErrorContains = "windows hides the ending \".txt\" of a name",
       .lengthName = "length.txt.txt"},
      {.name = "LengthName79CharactersIsKept",
       .lengthText = "100 " + name79 + "\n",
       .opened = name79,
       .messages = {Exactly("\"" + name79 +
                            "\" does not exist: a new empty level of 100 columns is started under that name")}},
      {.name = "LevelShorterThanTheWidthIsPadded",
       .lengthText = "60 w50.lvl",
       .levels = {{"w50.lvl", 50}},
       .opened = "w50.lvl",
       .width = 60,
       .messages = {Exactly("w50.lvl holds 50 columns; length.txt gives 60: columns 50 to 59 start empty, and the "
                            "level is saved 60 columns wide")}},
      {.name = "LevelLongerThanTheWidthIsCut",
       .lengthText = "50 w60.lvl",
       .levels = {{"w60.lvl", 60}},
       .opened = "w60.lvl",
       .width = 50,
       .messages = {Exactly("w60.lvl holds 60 columns; length.txt gives 50: columns 50 to 59 are not shown, and the "
                            "file is kept as w60.lvl.bak when the level is saved")},
       .backups = {{"w60.lvl.bak", "w60.lvl"}}},
      {.name = "LevelSecondBackupIsNumbered",
       .lengthText = "50 w60.lvl",
       .levels = {{"w60.lvl", 60}, {.name = "w60.lvl.bak", .bytes = "an older backup"}},
       .opened = "w60.lvl",
       .width = 50,
       .messages = {Exactly("w60.lvl holds 60 columns; length.txt gives 50: columns 50 to 59 are not shown, and the "
                            "file is kept as w60.lvl.1.bak when the level is saved")},
       .backups = {{"w60.lvl.1.bak", "w60.lvl"}}},
      {.name = "LevelThatIsNoLevelIsKept",
       .lengthText = "100 pic.png",
       .levels = {{.name = "pic.png", .bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2992, 'p')}},
       .opened = "pic.png",
       .messages = {Exactly("pic.png is not a level of at most 100 columns (it has 3000 bytes); the file is kept as "
                            "pic.png.bak when the level is saved")},
       .backups = {{"pic.png.bak", "pic.png"}}},
      {.name = "LevelEmptyFileNeedsNoBackup",
       .lengthText = "100 e.lvl",
       .levels = {{.name = "e.lvl", .bytes = ""}},
       .opened = "e.lvl"},
      {.name = "LevelNameInOtherCaseIsUsed",
       .levels = {{"VMR.LVL"}},
       .opened = "VMR.LVL",
       .notes = {"vmr.lvl is missing; using \"VMR.LVL\", whose name differs only in case"}},
      // The backup and the lock are named after the file found.
      {.name = "LevelInOtherCaseIsBackedUpUnderItsName",
       .lengthText = "50\n",
       .levels = {{"VMR.LVL"}},
       .opened = "VMR.LVL",
       .width = 50,
       .messages = {Exactly("VMR.LVL holds 100 columns; length.txt gives 50: columns 50 to 99 are not shown, and the "
                            "file is kept as VMR.LVL.bak when the level is saved")},
       .notes = {"vmr.lvl is missing; using \"VMR.LVL\", whose name differs only in case"},
       .backups = {{"VMR.LVL.bak", "VMR.LVL"}}},
      {.name = "KitNamesInOtherCaseAreUsed",
       .lengthText = "100 Sub/Vmr.Lvl\n",
       .levels = {{"sub/vmr.lvl"}},
       .opened = "sub/vmr.lvl",
       .notes = {"EX.BMP is missing; using \"ex.bmp\", whose name differs only in case",
                 "EDIT.BMP is missing; using \"Edit.bmp\", whose name differs only in case",
                 "length.txt is missing; using \"LENGTH.TXT\", whose name differs only in case",
                 "Sub/Vmr.Lvl is missing; using \"sub/vmr.lvl\", whose name differs only in case"},
       .lengthName = "LENGTH.TXT",
       .sheetName = "ex.bmp",
       .editorImagesName = "Edit.bmp"},
      {.name = "SheetNameInCaseIsAmbiguous",
       .levels = {{"vmr.lvl"}, {.name = "Ex.Bmp", .bytes = "another sheet"}},
       .messages = {Exactly("EX.BMP: no such file, and 2 differ only in case: \"Ex.Bmp\", \"ex.bmp\": tiles loading "
                            "FAILED")},
       .sheetName = "ex.bmp"},
      {.name = "LevelOutsideTheFolderIsRefused",
       .lengthText = "19 ../escape.lvl\n",
       .levels = {},
       .messages = {Exactly("length.txt: the level file must be inside this folder: \"../escape.lvl\" FAILED")},
       .absentOutside = {"escape.lvl"}},
      {.name = "LevelNamedButMissingStartsEmpty",
       .lengthText = "100 new.lvl",
       .opened = "new.lvl",
       .messages = {Exactly(
           "\"new.lvl\" does not exist: a new empty level of 100 columns is started under that name")}},
      // Refused at start rather than failing into a rescue file at the save.
      {.name = "LevelInAMissingFolderIsRefused",
       .lengthText = "100 nodir/x.lvl",
       .levels = {},
       .messages = {Exactly("length.txt: the folder \"nodir\" of \"nodir/x.lvl\" does not exist FAILED")}},
      {.name = "LengthWidth18IsRefused",
       .lengthText = "18 a.lvl\n",
       .levels = {{"a.lvl", 18}},
       .messages = {widthRefused}},
      {.name = "LengthOctal08IsReadAsZero",
       .lengthText = "08\n",
       .messages = {Exactly(
           "length.txt: \"08\" is read as 0 (a leading 0 means octal): level width 0 is outside 19 to 5453 FAILED")}},
      {.name = "LevelNameCaseIsAmbiguous",
       .levels = {{"VMR.LVL"}, {"Vmr.lvl"}},
       .messages = {Exactly("vmr.lvl: no such file, and 2 differ only in case: \"VMR.LVL\", \"Vmr.lvl\" FAILED")}},
      // The box shows the name as it is, not as a format.
      {.name = "LevelNameIsDataNotAFormat",
       .lengthText = "100 %n%s%x.lvl\n",
       .levels = {{"%n%s%x.lvl", 0, true}},
       .messages = {{"Quillmoor: ", "%n%s%x.lvl", "FAILED"}}},
      // What length.txt says that the user would not see otherwise: a name
      // that is not the file meant, an octal width.
      {.name = "NewLevelNameIsShownInTheStartupBox",
       .lengthText = "100,vmr.lvl",
       .opened = ",vmr.lvl",
       .messages = {Exactly(
           "\",vmr.lvl\" does not exist: a new empty level of 100 columns is started under that name")}},
      {.name = "OctalWidthIsSaidWhereTheWidthIsQuoted",
       .lengthText = "040\n",
       .opened = "vmr.lvl",
       .width = 32,
       .messages = {Exactly("vmr.lvl holds 100 columns; length.txt gives 32 (\"040\": a leading 0 means octal): "
                            "columns 32 to 99 are not shown, and the file is kept as vmr.lvl.bak when the level is "
                            "saved")},
       .backups = {{"vmr.lvl.bak", "vmr.lvl"}}},
      {.name = "OctalWidthIsSaidForANewLevel",
       .lengthText = "040 new.lvl\n",
       .opened = "new.lvl",
       .width = 32,
       .messages = {Exactly("\"new.lvl\" does not exist: a new empty level of 32 columns (\"040\": a leading 0 means "
                            "octal) is started under that name")}},
#ifdef QUILLMOOR_EDITOR_UNDER_WINE
      // Names Windows can't give a file of this folder, each with one message.
      {.name = "LevelNamedAsADeviceIsRefused",
       .lengthText = "19 con.lvl\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"con.lvl\" FAILED")}},
      {.name = "LevelNamedAsAPortIsRefused",
       .lengthText = "19 Lpt1\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"Lpt1\" FAILED")}},
      {.name = "LevelInADeviceFolderIsRefused",
       .lengthText = "19 aux/x.lvl\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"aux/x.lvl\" FAILED")}},
      {.name = "LevelNameWithAStreamIsRefused",
       .lengthText = "19 a.lvl:hidden\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"a.lvl:hidden\" FAILED")}},
      {.name = "LevelNameEndingInADotIsRefused",
       .lengthText = "19 x.lvl.\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"x.lvl.\" FAILED")}},
      {.name = "LevelNameWithAControlByteIsRefused",
       .lengthText = "19 a\x01"
                     "b.lvl\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"a\\x01b.lvl\" FAILED")}},
      {.name = "LevelNameWithAPatternIsRefused",
       .lengthText = "19 a*.lvl\n",
       .messages = {Exactly("length.txt: the level file name can't be used on Windows: \"a*.lvl\" FAILED")}},
#endif
  };
  std::vector<Case> cases;
  for (const LengthRow& row : rows) cases.push_back(LengthCase(row));
  // Every backup name taken: the file stays as it was and the level goes to
  // a rescue file.
  Case noBackup{.name = "LevelWithoutABackupNameIsRescued",
                .lengthText = "50 w60.lvl",
                .levels = {{"w60.lvl", 60}},
                .script = "press 0\nwait 1\ndump @f1\n",
                .exitStatus = 1,
                .messages = {Exactly("w60.lvl holds 60 columns; length.txt gives 50: columns 50 to 59 are not shown, "
                                     "and no backup name is free, so the save will go to a rescue file"),
                             {"Quillmoor: Saving the level to \"w60.lvl\" FAILED: cannot keep a backup: w60.lvl.bak "
                              "and the numbered ones up to w60.lvl.99.bak all exist.",
                              "", ""}},
                .savedLevel = "w60.lvl",
                .width = 50,
                .finalEdits = {{1, 1, 1}},
                .rescue = true,
                .rescueCopy = ".w60.lvl.recovery"};
  // Number 0 stands for the plain name, w60.lvl.bak; 1 to 99 give w60.lvl.1.bak up to
  // w60.lvl.99.bak. The bytes are set to an empty string and not left out, since without them each
  // file would be written as a level. As fixtures they are also compared after the run, so a
  // backup that overwrote one of them would show.
  for (int n = 0; n <= 99; ++n) {
    noBackup.levels.push_back({.name = n == 0 ? "w60.lvl.bak" : "w60.lvl." + std::to_string(n) + ".bak", .bytes = ""});
  }
  cases.push_back(noBackup);
  return cases;
}

// The key colour of a sheet without a colour table. Run looks up this colour in the row's palette
// to find the key index that the expected frames are drawn with.
constexpr Rgb kPureRed{255, 0, 0};
constexpr Rgb kBlack{0, 0, 0};

// Five colours, pure red and black among them, over the fixture's pattern.
Rgb FiveColours(int x, int y) {
  // The order here is not the palette's: the expected palette is sorted, and Run finds each
  // pixel's index by its colour. Fixture index 7 gives 7 % 5 = 2, the colour (250, 250, 0), which
  // is entry 4 of that palette.
  static constexpr Rgb kSet[] = {{10, 200, 30}, {10, 20, 30}, {250, 250, 0}, {128, 128, 128}, {0, 0, 0}};
  const std::uint8_t index = TileSheetIndex(x, y);
  return index == kRedIndex ? kPureRed : kSet[index % 5];
}

// No black pixel: black comes in all the same. White is also the default
// palette's entry 255, the fill, which must stay apart from the sheet's white.
Rgb FourColoursWithoutBlack(int x, int y) {
  // These four with pure red and the added black make the six entries of the row's palette. Black
  // has an entry there although no pixel uses it.
  static constexpr Rgb kSet[] = {{1, 2, 3}, {200, 100, 50}, {0, 0, 255}, {255, 255, 255}};
  const std::uint8_t index = TileSheetIndex(x, y);
  return index == kRedIndex ? kPureRed : kSet[index % 4];
}

// No pure red pixel and no black, in channels of 0 or all bits set (what
// each step between is read as is the decoder's choice). Read as 5-5-5, the
// magenta would be (246, 0, 255).
Rgb TwoColoursIn565(int x, int y) { return TileSheetIndex(x, y) % 2 == 0 ? Rgb{255, 0, 255} : Rgb{0, 0, 255}; }

// Greens 1 to 254 over the whole sheet, the key diagonals pure red: with
// black, exactly 256 colours.
Rgb Greens254(int x, int y) {
  // The key pixels keep their places from the fixture, so the same parts of the tiles are expected
  // to be the key whatever the other colours are.
  if (TileSheetIndex(x, y) == kRedIndex) return kPureRed;
  // The pixels are counted along the rows and the greens repeat after 254: x 253 of the top row
  // gets 254 and x 254 gets 1 again. Starting from 1 keeps black out of the sheet, so that the
  // black added by the editor is the 256th colour.
  return {0, static_cast<std::uint8_t>(1 + (x + y * 640) % 254), 0};
}

// Greens 1 to 255 and red: 257 colours with black.
Rgb Greens255(int x, int y) {
  if (TileSheetIndex(x, y) == kRedIndex) return kPureRed;
  // One green more than above: 255 greens, red and black make 257, the smallest number that has to
  // be refused.
  return {0, static_cast<std::uint8_t>(1 + (x + y * 640) % 255), 0};
}

// 298 colours, none of them red or black: 300 in all.
Rgb Colours298(int x, int y) {
  // Red carries the low part of k and green the rest, so no two values of k share a colour: 255
  // gives (255, 0, 9) and 256 gives (0, 1, 9). The blue of 9 keeps them all apart from black and
  // pure red, which are then counted on top.
  const int k = (x + y * 640) % 298;
  return {static_cast<std::uint8_t>(k % 256), static_cast<std::uint8_t>(k / 256), 9};
}

// 32 x 32 codes of 5 bits and a blue of 5 of 31: 1024 colours, 1026 in all.
Rgb Colours1024In555(int x, int y) {
  // The shift puts each 5-bit code in the top bits of its channel, so x 33 and y 2 give (8, 16,
  // 40). Colours that differ only in the lower three bits would fall together in a 16-bit sheet
  // and spoil the count.
  return {static_cast<std::uint8_t>((x % 32) << 3), static_cast<std::uint8_t>((y % 32) << 3), 40};
}

// Sheets that carry no colour table, too many colours, another file type or another size. The
// accepted ones all play one script, so their frames differ only in the colours and indices the
// sheet must give.
std::vector<Case> SheetCases() {
  // Paints the view, opens the picker and picks tile 123: every kind of frame.
  const std::string script =
      "press 0\nwait 1\ndump @e1\nrelease 0\nwait 1\nmove 570 -40\nclick 0\nwait 1\n"
      "dump @p3\nmove -520 190\nwait 1\nclick 0\nwait 1\nwait 1\ndump @e6\n";
  // The digit in a shot's name is the number of waits before its dump. The cursor goes from (50,
  // 50) to (620, 10) over the box and then to (100, 200), where the click picks 6 * 20 + 3 = 123.
  // The cell painted at the start must still be there in the last frame.
  const std::vector<Shot> shots = {EditorShot("e1", 50, 50, 0, 1, {{1, 1, 1}}), PickerShot("p3", 620, 10),
                                   EditorShot("e6", 100, 200, 0, 123, {{1, 1, 1}})};
  std::vector<Rgb> greens;
  // Entry i is the green of value i, so entry 0 is black and the 254 greens of the sheet take 1 to
  // 254. Pure red then fills entry 255, and no entry is left at a default.
  for (int i = 0; i < 255; ++i) greens.push_back({0, static_cast<std::uint8_t>(i), 0});
  greens.push_back(kPureRed);
  // The expected palettes are ordered by red, then green, then blue, so (0, 0, 255) comes before
  // (1, 2, 3) and pure red before (255, 0, 255). An entry put in another place would move every
  // index after it.
  std::vector<Case> cases = {
      {.name = "Sheet24BitsGivesItsOwnColours",
       .directSheet = DirectFormat::Rgb24,
       .sheetColour = FiveColours,
       .sheetPalette = {{0, 0, 0}, {10, 20, 30}, {10, 200, 30}, {128, 128, 128}, {250, 250, 0}, {255, 0, 0}}},
      {.name = "Sheet24BitsOf256ColoursFillsThePalette",
       .directSheet = DirectFormat::Rgb24,
       .sheetColour = Greens254,
       .sheetPalette = greens},
      {.name = "Sheet32BitsV4MasksIgnoreAlphaAddBlack",
       .directSheet = DirectFormat::Rgb32V4,
       .sheetColour = FourColoursWithoutBlack,
       .sheetPalette = {{0, 0, 0}, {0, 0, 255}, {1, 2, 3}, {200, 100, 50}, {255, 0, 0}, {255, 255, 255}}},
      {.name = "Sheet16Bits565AddsPureRedAndBlack",
       .directSheet = DirectFormat::Rgb16Masks565,
       .sheetColour = TwoColoursIn565,
       .sheetPalette = {{0, 0, 0}, {0, 0, 255}, {255, 0, 0}, {255, 0, 255}}},
  };
  // This runs while the list holds only the accepted sheets. Rows added further down set their own
  // script and shots; if they were added before the loop, it would overwrite them.
  for (Case& row : cases) {
    row.script = script;
    row.savedLevel = "vmr.lvl";
    row.shots = shots;
    row.finalEdits = {{1, 1, 1}};
  }
  // A sheet with too many colours. The number is the total the message must quote, with pure red
  // and black counted even when the sheet has neither.
  struct Refusal {
    const char* name;
    DirectFormat format;
    Rgb (*colour)(int x, int y);
    int colours;
  };
  // The totals follow from the functions: 255 greens and red with black added are 257, 298 colours
  // with both added are 300, and 32 * 32 with both added are 1026.
  const Refusal refusals[] = {
      {"Sheet24BitsOf257ColoursIsRefused", DirectFormat::Rgb24, Greens255, 257},
      {"Sheet32BitsV5Of300ColoursIsRefused", DirectFormat::Rgb32V5, Colours298, 300},
      {"Sheet16BitsOf1026ColoursIsRefused", DirectFormat::Rgb16, Colours1024In555, 1026},
  };
  for (const Refusal& refusal : refusals) {
    // No sheetPalette is given, which tells Run to write the bitmap but not to work out indices
    // for it; the start is refused, so no frame is compared.
    cases.push_back({.name = refusal.name,
                     .directSheet = refusal.format,
                     .sheetColour = refusal.colour,
                     .script = "wait 1\ndump @late\n",
                     .exitStatus = 1,
                     .messages = {Exactly("EX.BMP: it has " + std::to_string(refusal.colours) +
                                          " colours, counting pure red and black; at most 256 can be shown: tiles "
                                          "loading FAILED")},
                     .standardErrorContains = kSheetWayOut,
                     .shots = {AbsentShot("late")}});
  }
  // These are just the first 16 bytes of a PNG, with no picture behind them. That is enough here,
  // since the message has to name the file's kind and not a fault further in.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  cases.push_back({.name = "SheetThatIsAPngIsRefusedSayingSo",
                   .sheetBytes = png,
                   .script = "wait 1\ndump @late\n",
                   .exitStatus = 1,
                   .messages = {Exactly("EX.BMP: not a BMP file (it is a PNG image): tiles loading FAILED")},
                   .otherStandardError = true,
                   .standardErrorContains = kSheetWayOut,
                   .shots = {AbsentShot("late")}});
  // Both images are scaled in one run. The notes carry no "Quillmoor: " prefix, so they are
  // matched as whole lines of standard error and not as boxes.
  cases.push_back(
      {.name = "SheetsOfOtherSizesAreScaledSayingSo",
       .halfSizeSheet = true,
       .doubleSizeEditorImages = true,
       .script = script,
       .savedLevel = "vmr.lvl",
       .shots = shots,
       .finalEdits = {{1, 1, 1}},
       .notes = {"EX.BMP is 320 x 240; it is scaled to 640 x 480", "EDIT.BMP is 220 x 64; it is scaled to 110 x 32"}});
  return cases;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  // The tables are joined into one suite, so a name must be unique across all of them and not only
  // within its own table.
  for (auto part : {EditingCases(), PickerCases(), StartupCases(), LengthCases(), SheetCases()}) {
    cases.insert(cases.end(), part.begin(), part.end());
  }
  return cases;
}

// The search goes on after the inserted text, so a replacement that itself contains `from` isn't
// replaced again; a temporary folder with "@" in its path stays as it is. `from` must not be
// empty, since an empty string is found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Lower(std::string text) {
  // The cast matters for bytes above 127: where char is signed they would be negative, and
  // std::tolower is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The three parts are tested independently and may overlap, which lets Exactly give the whole line
// as both start and end. An empty part matches every line.
bool Matches(const std::string& line, const MessageCheck& check) {
  return line.starts_with(check.startsWith) && line.find(check.contains) != std::string::npos &&
         line.ends_with(check.endsWith);
}

// "sub/vmr.lvl" gives "sub", and a name without a slash is returned whole, because substr takes
// npos as the rest of the string. The check for unexpected files lists only the top level of the
// folder, so this is the name it will meet there.
std::string TopName(const std::string& path) { return path.substr(0, path.find('/')); }

// Gives each row a fresh folder of its own. The level folder and the one handed over for temporary
// files lie side by side in it, and the script, the trace and the dumps go beside them, so that
// whatever else turns up in either folder must have come from the run.
class Editor : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp needs the six X's at the end and writes the name it chose over them in place, which
    // is why it gets the string's own buffer. An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmoor-e2e-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running. The members are still empty then,
    // and TearDown removes nothing because the test has failed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    work = root + "/work";
    temp = root + "/tmp";
    fs::create_directory(work);
    fs::create_directory(temp);
  }
  void TearDown() override {
    // After a failure the folder is kept, with the script, the dumps and the level file in it, so
    // the run can be looked into.
    if (!HasFailure()) fs::remove_all(root);
  }

  // root holds the script, the trace and the dumps; work is the level folder the editor runs in;
  // temp takes what the editor puts into TMPDIR.
  std::string root, work, temp;
};

// Rows that can't hold under wine, with the reason.
const char* LinuxOnlyReason(const std::string& name) {
#ifdef QUILLMOOR_EDITOR_UNDER_WINE
  if (name == "SaveReplacesALinkAtItsTargetKeepingItsMode") return "Windows follows no links, has no mode bits";
  if (name == "LevelSaveFailureGoesToARescueFile") {
    return "wine gives programs its prefix's TEMP, not TMPDIR";
  }
  // These rows need a file system where two names that differ only in case are two files, or where
  // opening the wrong case fails first.
  for (const char* caseRow : {"LevelNameInOtherCaseIsUsed", "KitNamesInOtherCaseAreUsed", "SheetNameInCaseIsAmbiguous",
                              "LevelNameCaseIsAmbiguous", "LevelInOtherCaseIsBackedUpUnderItsName"}) {
    if (name == caseRow) return "Windows names ignore case: either name opens the file, with no note";
  }
#else
  (void)name;
#endif
  return nullptr;
}

// Plays one row: write the fixtures, remember their bytes, run the editor, then check its
// messages, frames and files. Most checks are EXPECT, so one run can report several differences;
// ASSERT is kept for places where going on would read out of range or compare against a wrong
// setup. While the fixtures are written, `allowed` gathers the names that may be in the folder at
// the end, so a new kind of file has to be added there too.
TEST_P(Editor, Run) {
  const Case& row = GetParam();
  // This comes before any fixture is written, so a skipped row does no more than make and remove
  // its folder.
  if (const char* reason = LinuxOnlyReason(row.name)) GTEST_SKIP() << "Linux only: " << reason;
  // The palette serves twice: it is written into the bitmaps as their colour table, and it is what
  // every dumped frame must carry.
  std::vector<Rgb> palette = FixturePalette();
  Image sheet = MakeTileSheet();
  const Image editorImages = MakeEditorImages();
  std::uint8_t sheetKey = kRedIndex;

  if (row.directSheet) {
    // The display palette the sheet must give, and the sheet as its indices.
    for (int i = 0; i < 256; ++i) {
      // Entries beyond the row's list are expected to be the defaults. With the six colours of the
      // first sheet row, 0 to 5 come from the list and 6 to 255 from DefaultPaletteColour.
      palette[i] = i < static_cast<int>(row.sheetPalette.size()) ? row.sheetPalette[i] : DefaultPaletteColour(i);
    }
    WriteDirectBitmap(work + "/" + row.sheetName, kScreenWidth, kScreenHeight, row.sheetColour, *row.directSheet);
    // Finds the first entry of exactly this colour and gives -1 if there is none. It searches only
    // the row's own list, so a default entry of the same colour, such as white at 255, isn't taken
    // for the sheet's.
    auto indexOf = [&row](Rgb colour) {
      for (std::size_t i = 0; i < row.sheetPalette.size(); ++i) {
        const Rgb entry = row.sheetPalette[i];
        if (entry.red == colour.red && entry.green == colour.green && entry.blue == colour.blue) return int(i);
      }
      return -1;
    };
    // An empty list marks a sheet that is refused. The bitmap is written all the same, but there
    // are no indices to work out.
    if (!row.sheetPalette.empty()) {
      // Every list that isn't empty has to contain pure red. Without it the -1 would turn into 255
      // in the cast, an index that looks valid.
      sheetKey = static_cast<std::uint8_t>(indexOf(Rgb{255, 0, 0}));
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
          const int index = indexOf(row.sheetColour(x, y));
          // Catches a slip in the table itself: a colour function and its palette have to agree
          // before the editor's result can be judged by them.
          ASSERT_GE(index, 0) << "the hand-made palette lacks the colour at (" << x << "," << y << ")";
          sheet.pixels[y * kScreenWidth + x] = static_cast<std::uint8_t>(index);
        }
      }
    }
  } else if (row.halfSizeSheet) {
    // Every other pixel of the fixture, each blown up to 2 x 2 again.
    Image half{kScreenWidth / 2, kScreenHeight / 2, std::vector<std::uint8_t>(kScreenWidth * kScreenHeight / 4)};
    for (int y = 0; y < half.height; ++y) {
      // Takes the pixels with even coordinates, so the pixel (2, 1) of the half-size sheet is (4,
      // 2) of the fixture.
      for (int x = 0; x < half.width; ++x) half.pixels[y * half.width + x] = sheet.At(2 * x, 2 * y);
    }
    WriteBitmap8(work + "/" + row.sheetName, half, palette);
    // Only after the small file is written does the model's sheet become its enlargement. Screen
    // pixels (4, 2) to (5, 3) all show the small sheet's (2, 1), so the fixture's odd pixels must
    // not appear in any frame.
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) sheet.pixels[y * kScreenWidth + x] = half.At(x / 2, y / 2);
    }
  } else if (!row.sheetBytes.empty()) {
    WriteFile(work + "/" + row.sheetName, row.sheetBytes);
  } else if (row.sheet) {
    WriteBitmap8(work + "/" + row.sheetName, sheet, palette);
  }
  // The file is cut after it was written normally. At one byte per pixel the picture needs 640 *
  // 480 = 307200 bytes, so 2000 can't hold what the header promises.
  if (row.truncatedSheet) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFile(work + "/" + row.sheetName, bytes));
    bytes.resize(2000);
    WriteFile(work + "/" + row.sheetName, bytes);
  }
  if (row.doubleSizeEditorImages) {
    Image twice{220, 64, std::vector<std::uint8_t>(220 * 64)};
    for (int y = 0; y < 64; ++y) {
      // Each pixel becomes a block of 2 x 2. The model keeps the 110 x 32 original, so scaling the
      // file down has to give back exactly these pixels.
      for (int x = 0; x < 220; ++x) twice.pixels[y * 220 + x] = editorImages.At(x / 2, y / 2);
    }
    WriteBitmap8(work + "/" + row.editorImagesName, twice, palette);
  } else if (row.editorImages) {
    // With the display palette as its table, each pixel maps back to its index.
    WriteBitmap8(work + "/" + row.editorImagesName, editorImages, palette);
  }
  // A text that is present but empty still writes a file; only nullopt leaves the folder without
  // one.
  if (row.lengthText) WriteTextFile(work + "/" + row.lengthName, *row.lengthText);
  std::set<std::string> allowed = {row.sheetName, row.editorImagesName, row.lengthName};
  // Kept in step with row.levels: originals[i] is what levels[i] held before the run. The checks
  // further down depend on the shared index.
  std::vector<std::vector<std::uint8_t>> originals;
  for (const LevelFixture& level : row.levels) {
    allowed.insert(TopName(level.name));
    // Makes "sub" for "sub/vmr.lvl". For a plain name the parent is the level folder, which exists
    // already, and that is no error.
    fs::create_directories(fs::path(work + "/" + level.name).parent_path());
    if (level.directory) {
      fs::create_directory(work + "/" + level.name);
      // A directory has no bytes, but it needs an entry all the same, or the indices of the
      // fixtures after it would shift.
      originals.push_back({});
    } else {
      // The test is whether bytes are given, not whether there are any: an empty string makes an
      // empty file, and nullopt makes a level of the written width.
      originals.push_back(level.bytes ? std::vector<std::uint8_t>(level.bytes->begin(), level.bytes->end())
                                      : MakeLevelFile(level.writtenWidth));
      // For a link the data goes into the target, and the level's name becomes the link to it. The
      // link's text is relative, so it resolves within the level folder.
      const std::string file = work + "/" + (level.linkTarget.empty() ? level.name : level.linkTarget);
      WriteFile(file, originals.back());
      if (!level.linkTarget.empty()) {
        allowed.insert(level.linkTarget);
        fs::create_symlink(level.linkTarget, work + "/" + level.name);
      }
      // Set last, because a mode without write permission could stop the file from being filled.
      // It is applied to the file itself, which for a link is the target.
      if (level.mode != 0) fs::permissions(file, static_cast<fs::perms>(level.mode));
    }
  }
  // A level that starts new has no fixture, so its name is allowed here. When the save is to fail,
  // the name gets no entry of its own.
  if (!row.savedLevel.empty() && !row.rescue) allowed.insert(TopName(row.savedLevel));
  for (const Backup& backup : row.backups) allowed.insert(TopName(backup.name));
  // A failed save leaves why beside its recovery copy, for the next start.
  const std::string failedSave =
      row.rescueCopy.empty() ? "" : row.rescueCopy.substr(0, row.rescueCopy.rfind('.')) + ".failed-save";
  // The name is cut at its last dot, so ".w60.lvl.recovery" goes with ".w60.lvl.failed-save".
  if (!row.rescueCopy.empty()) allowed.insert({row.rescueCopy, failedSave});
  // The lock beside the level file's target, kept after the run.
  for (const LevelFixture& level : row.levels) {
    // The lock is named after the real file: "real.lvl" behind the link gives ".real.lvl.lock". A
    // level in a subfolder needs no entry, as only the top level of the folder is listed at the
    // end and the subfolder's name is allowed already.
    const std::string& target = level.linkTarget.empty() ? level.name : level.linkTarget;
    if (target.find('/') == std::string::npos) allowed.insert("." + target + ".lock");
  }
  // Covers a level that starts new and so isn't among the fixtures, such as "new.lvl" with
  // ".new.lvl.lock".
  if (row.savedLevel.find('/') == std::string::npos) allowed.insert("." + row.savedLevel + ".lock");
  const std::string scriptPath = root + "/script.txt";
  // "dump @f1" becomes a dump to the file f1 in root, outside the level folder. ExpectShots looks
  // for it there, and the dumps don't count as unexpected files.
  WriteTextFile(scriptPath, ReplaceAll(row.script, "@", root + "/"));

  // The level as the editor must load it.
  Level loaded{row.width, std::vector<std::uint8_t>(static_cast<std::size_t>(row.width) * kRows, 0)};
  for (std::size_t i = 0; i < row.levels.size(); ++i) {
    // The original bytes are read at the row's width, not at the width they were written with,
    // which is where cutting and padding enter the expected result. If no fixture has the name,
    // the level stays all zero.
    if (row.levels[i].name == row.savedLevel) loaded = ReadLevelBytes(originals[i], row.width);
  }

  // An empty path means that writes can't be counted on this system; the count further down is
  // then left out and the other checks still hold.
  const std::string tracePath = TracingAvailable() ? root + "/trace.txt" : "";
  const RunResult result = RunEditor(work, scriptPath, temp, root, tracePath, row.environment);
  RecordProperty("milliseconds", std::to_string(static_cast<long>(result.milliseconds)));
  SCOPED_TRACE("standard error:\n" + result.standardError);
  EXPECT_EQ(result.exitStatus, row.exitStatus);

  // Message boxes, in order, and nothing else unless the loaders may speak.
  std::vector<std::string> boxes;
  for (const std::string& line : SplitLines(result.standardError)) {
    // Boxes are collected for a comparison in order. Every other line that isn't blank has to be
    // awaited: it contains the row's lower-case text or equals a note in full. With
    // otherStandardError set, such lines pass whatever they say.
    if (line.starts_with("Quillmoor: ") && row.checkMessageBoxes) {
      boxes.push_back(line);
    } else if (!line.empty()) {
      bool awaited =
          (!row.standardErrorContains.empty() && Lower(line).find(row.standardErrorContains) != std::string::npos) ||
          std::find(row.notes.begin(), row.notes.end(), line) != row.notes.end();
      EXPECT_TRUE(row.otherStandardError || awaited) << "unexpected standard error line: " << line;
    }
  }
  // This has to be fatal, since the loop below reads row.messages at the index of each box.
  ASSERT_EQ(boxes.size(), row.messages.size()) << "message box lines differ";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_TRUE(Matches(boxes[i], row.messages[i])) << "message box: " << boxes[i];
  }
  // The loop above only tolerates a line with this text; here the text is required. The search
  // runs over the whole output, boxes included.
  if (!row.standardErrorContains.empty()) {
    EXPECT_NE(Lower(result.standardError).find(row.standardErrorContains), std::string::npos);
  }
  for (const std::string& note : row.notes) {
    const std::vector<std::string> lines = SplitLines(result.standardError);
    // A note must equal a whole line; a longer line that contains it doesn't count.
    EXPECT_NE(std::find(lines.begin(), lines.end(), note), lines.end()) << "missing on standard error: " << note;
  }

  ShotModel model{sheet, editorImages, palette, loaded, sheetKey};
  // The frames are compared by index and not by colour, so a picture can still be checked although
  // every palette entry is black. The indices have to be brought to the two that remain, and the
  // key with them.
  if (row.blackPalette) {
    for (std::uint8_t& pixel : model.sheet.pixels) pixel = pixel == kRedIndex ? 0 : 1;
    for (std::uint8_t& pixel : model.editorImages.pixels) pixel = pixel == kBlackIndex ? 0 : 1;
    model.palette.assign(256, Rgb{0, 0, 0});
    model.sheetKey = 0;
  }
  ExpectShots(root, row.shots, model);

  // The level file: written once at exit, or left byte for byte as it was.
  Level saved = loaded;
  // The edits are applied to the level as loaded and in order, so of two for one cell the last
  // wins. They are listed separately from the shots' edits, as the script may go on after its last
  // dump.
  for (const Cell& cell : row.finalEdits) saved.Set(cell.column, cell.row, cell.value);
  // A successful save, a rescue file and a recovery copy are all compared with these same bytes.
  const std::vector<std::uint8_t> expectedLevel = LevelFileBytes(saved);
  for (std::size_t i = 0; i < row.levels.size(); ++i) {
    const std::string path = work + "/" + row.levels[i].name;
    if (row.levels[i].directory) {
      // A directory in the place of a level has to survive and stay empty, so the editor neither
      // replaced it nor wrote into it.
      EXPECT_TRUE(fs::is_directory(path)) << row.levels[i].name;
      EXPECT_TRUE(fs::is_empty(path)) << row.levels[i].name;
    } else if (row.levels[i].name == row.savedLevel) {
      // Saving replaces the link's target and keeps its permission bits.
      if (!row.levels[i].linkTarget.empty()) {
        EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced";
      }
      if (row.levels[i].mode != 0) {
        // fs::status follows the link, so this reads the target's mode. The values are compared as
        // plain integers, and a failure shows 0640 as 416.
        EXPECT_EQ(static_cast<int>(fs::status(path).permissions() & fs::perms::mask), row.levels[i].mode);
      }
      // A failed save leaves the file as it was.
      std::vector<std::uint8_t> bytes;
      if (row.rescue && ReadFile(path, bytes)) {
        EXPECT_TRUE(bytes == originals[i]) << row.levels[i].name << " was changed by a failed save";
      }
    } else {
      std::vector<std::uint8_t> bytes;
      EXPECT_TRUE(ReadFile(path, bytes));
      // A fixture that isn't the saved level must be untouched. For a refused start that is all of
      // them.
      EXPECT_TRUE(bytes == originals[i]) << row.levels[i].name << " was changed";
    }
  }
  if (!row.savedLevel.empty() && !row.rescue) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(work + "/" + row.savedLevel, bytes)) << row.savedLevel << " was not written";
    EXPECT_EQ(bytes.size(), expectedLevel.size()) << row.savedLevel;
    // The sizes are compared first because the loop uses one index for both vectors.
    if (bytes.size() == expectedLevel.size()) {
      std::size_t first = 0;
      while (first < bytes.size() && bytes[first] == expectedLevel[first]) ++first;
      // The streamed text is evaluated only if the check fails. Then `first` is less than the
      // size, so reading both vectors there stays in range.
      EXPECT_EQ(first, bytes.size()) << row.savedLevel << " first differs at byte " << first << ": expected "
                                     << int(expectedLevel[first]) << " got " << int(bytes[first]);
    }
  }
  // Each backup holds the fixture as it was, byte for byte.
  for (const Backup& backup : row.backups) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(work + "/" + backup.name, bytes)) << backup.name << " was not kept";
    for (std::size_t i = 0; i < row.levels.size(); ++i) {
      // `of` names the fixture, so the backup is compared with the bytes from before the run and
      // not with the level as it is now.
      if (row.levels[i].name == backup.of) {
        EXPECT_TRUE(bytes == originals[i]) << backup.name << " differs";
      }
    }
  }
  if (!tracePath.empty()) {
    // The level is written exactly once, at exit, and nothing else is.
    std::set<std::string> names;
    for (const LevelFixture& level : row.levels) {
      names.insert(level.name);
      if (!level.linkTarget.empty()) names.insert(level.linkTarget);
    }
    if (!row.savedLevel.empty()) names.insert(row.savedLevel);
    int writes = 0;
    for (const std::string& name : names) writes += CountWrites(tracePath, name);
    // A failed save must not have touched the level's name at all, so the count expected there is
    // 0, as for a refused start.
    const bool saves = !row.savedLevel.empty() && !row.rescue;
    EXPECT_EQ(writes, saves ? 1 : 0) << "writes to the level files";
  }
  // Finds leftovers of a save, such as a temporary file that was not renamed or removed.
  // Subfolders are not entered.
  for (const auto& entry : fs::directory_iterator(work)) {
    EXPECT_TRUE(allowed.count(entry.path().filename().string())) << "unexpected file " << entry.path();
  }

  // TMPDIR holds nothing but a rescue file, and only after a failed save
  // that could not put the level in the recovery copy.
  std::vector<fs::path> tempFiles;
  for (const auto& entry : fs::directory_iterator(temp)) tempFiles.push_back(entry.path());
  // Tested before `rescue`, because a row may set both. The level is then expected beside the
  // original, and the folder for temporary files must be empty.
  if (!row.rescueCopy.empty()) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(work + "/" + row.rescueCopy, bytes) && bytes == expectedLevel)
        << "the recovery copy does not hold the level";
    EXPECT_NE(result.standardError.find("The level is in \"" + row.rescueCopy + "\" instead."), std::string::npos)
        << "the report does not name the recovery copy";
    std::vector<std::uint8_t> why;
    // The reason in the file, without its last byte, has to stand in the report between ": " and
    // the sentence that names the copy. The test for an empty file comes first, as end() - 1 would
    // otherwise go before the start.
    EXPECT_TRUE(ReadFile(work + "/" + failedSave, why) && !why.empty() &&
                result.standardError.find(": " + std::string(why.begin(), why.end() - 1) + ". The level is in") !=
                    std::string::npos)
        << "the failed save's reason is not beside the copy";
    EXPECT_TRUE(tempFiles.empty()) << "unexpected file in TMPDIR: " << tempFiles[0];
  } else if (row.rescue) {
    // Fatal, because the first entry is read right after it.
    ASSERT_EQ(tempFiles.size(), 1u) << "expected one rescue file in TMPDIR";
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(tempFiles[0].string(), bytes));
    EXPECT_TRUE(bytes == expectedLevel) << "the rescue file does not hold the level";
    // The name was not known beforehand, so it is taken from the folder and then looked for in the
    // report, which has to tell the user where the level went.
    EXPECT_NE(result.standardError.find(tempFiles[0].filename().string()), std::string::npos)
        << "the report does not name the rescue file";
  } else {
    EXPECT_TRUE(tempFiles.empty()) << "unexpected file in TMPDIR: " << tempFiles[0];
  }

  if (row.minimumMilliseconds > 0) {
    // A pick waits 100 ms when it opens and 100 ms after the click.
    EXPECT_GE(result.milliseconds, row.minimumMilliseconds);
  }
}

// The row's name becomes the last part of the test's name, as in E2e/Editor.Run/DragLeavesATrail,
// and can be used to run a single row. GoogleTest requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(E2e, Editor, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The status stays -1 if the command could not be started or did not end by exiting, so it can't
// be mistaken for an exit status, which is 0 to 255.
struct CommandLineRun {
  int exitStatus = -1;
  std::string out;
};

// Runs the editor through the shell and returns what it wrote to standard output. The arguments
// are put into the command unquoted, so "--version --help" arrives as two words; they must not
// contain characters the shell would act on.
CommandLineRun RunEditorWith(const std::string& arguments) {
  // The process number keeps test programs that run at the same time out of each other's folders.
  std::string folder = (fs::temp_directory_path() / ("quillmoor-args-" + std::to_string(getpid()))).string();
  fs::create_directories(folder);
  // A script that can't be read ends a start that got past the command line.
  const std::string command = "cd '" + folder + "' && QUILLMOOR_SCRIPT=missing.script '" QUILLMOOR_EDITOR_PATH "' " +
                              arguments + " 2>/dev/null";
  CommandLineRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads until the pipe is closed, appending only the bytes of each read, since the buffer
    // isn't terminated. Everything is read before pclose, which then waits for the command to end.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, got);
    int status = pclose(pipe);
    // pclose returns a wait status and not the exit code itself, so the code has to be unpacked;
    // an end by a signal gives -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The editor had this as its working folder, so it is removed only after pclose has seen the
  // command end.
  fs::remove_all(folder);
  return run;
}

// A lone --help or --version is answered on standard output, under the name
// the editor was started as; every other command line starts the editor
// (argument_tests.cpp has what it does with them).
TEST(EditorCommandLine, LoneHelpOrVersionIsAnswered) {
  CommandLineRun version = RunEditorWith("--version");
  EXPECT_EQ(version.exitStatus, 0);
  // The whole output is compared: the name and the version on one line, with nothing before or
  // after.
  EXPECT_EQ(version.out, "editor " QUILLMOOR_VERSION "\n");
  CommandLineRun help = RunEditorWith("--help");
  EXPECT_EQ(help.exitStatus, 0);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the usage line; the rest of the help is free to change.
  EXPECT_EQ(help.out.rfind("Usage: editor [FOLDER | FILE]\n", 0), 0u) << help.out;
  // Two options together, a word that only begins like one, and a level's name. None may be
  // answered on standard output; the exit status is left open here, because how these starts end
  // is not what the test is about.
  for (const char* started : {"--version --help", "--versions", "level.lvl"}) {
    CommandLineRun run = RunEditorWith(started);
    EXPECT_EQ(run.out, "") << started;
  }
}

}  // namespace
}  // namespace e2e
