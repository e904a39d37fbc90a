#include "edit/edit_controller.h"

#include "device/input_devices.h"
#include "edit/blocks.h"
#include "edit/columns.h"
#include "edit/controls.h"
#include "edit/editor_state.h"
#include "edit/notices.h"
#include "edit/overview.h"
#include "edit/tile_picker.h"
#include "edit/undo_history.h"
#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

bool OverView() { return editorState.cursorX < kViewWidth && editorState.cursorY < kViewHeight; }

bool OverBox() { return editorState.cursorX >= kBoxX && editorState.cursorY < kTileSize; }

int32_t CursorColumn() { return editorState.scrollColumn + (editorState.cursorX >> 5); }

int32_t CursorRow() { return editorState.scrollRow + (editorState.cursorY >> 5); }

// Within the level: the view never shows a column past its end.
void ScrollTo(int64_t column) {
  int64_t last = levelSettings.width - kViewColumns;
  if (column > last) column = last;
  if (column < 0) column = 0;
  editorState.scrollColumn = static_cast<int32_t>(column);
}

int64_t Clamp(int64_t value, int64_t least, int64_t most) {
  return value < least ? least : value > most ? most : value;
}

// The level cell under a screen point, which may lie past the screen's edge:
// where a flick's motion points, before the cursor stops at the edge.
int64_t LevelColumnAt(int64_t x) { return editorState.scrollColumn + (x >> 5); }

int64_t LevelRowAt(int64_t y) { return editorState.scrollRow + (y >> 5); }

// The cells in view of the straight line from one level cell to the other,
// both ends included: Bresenham's line between the cells' centres, which
// steps diagonally where it moves along both axes. Either end may lie outside
// the view (a drag that leaves it or comes back in) or far past the screen
// (a flick), so the line is followed only while it can still reach the view.
void SetLineInView(int64_t column, int64_t row, int64_t toColumn, int64_t toRow, int32_t value) {
  const int64_t first = editorState.scrollColumn;
  const int64_t last = first + kViewColumns - 1;
  const int64_t top = editorState.scrollRow;
  const int64_t bottom = top + kViewRows - 1;
  int64_t dx = toColumn > column ? toColumn - column : column - toColumn;
  int64_t dy = toRow > row ? row - toRow : toRow - row;
  int64_t stepX = column < toColumn ? 1 : -1;
  int64_t stepY = row < toRow ? 1 : -1;
  int64_t error = dx + dy;
  for (;;) {
    if (column >= first && column <= last && row >= top && row <= bottom) {
      ChangeCell(static_cast<int32_t>(column), static_cast<int32_t>(row), value);
    }
    if (column == toColumn && row == toRow) return;
    // Along the line each coordinate only grows or only shrinks: once past
    // the view that way, none of the rest is in view.
    if ((stepX > 0 ? column > last : column < first) || (stepY > 0 ? row > bottom : row < top)) return;
    int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      column += stepX;
    }
    if (twice <= dx) {
      error += dx;
      row += stepY;
    }
  }
}

// One frame of a held button: a drag is the line from the cell under the
// cursor in the last frame to the cell this frame's motion points to, up to
// the view's edges; the press's own frame sets only its own cell.
void StrokeStep(bool heldLastFrame, int64_t toX, int64_t toY, int32_t value) {
  if (!editorState.strokeOpen) {
    BeginUndoStep();
    editorState.strokeOpen = true;
  }
  if (heldLastFrame) {
    SetLineInView(editorState.strokeColumn, editorState.strokeRow, LevelColumnAt(toX), LevelRowAt(toY), value);
  } else if (OverView()) {
    ChangeCell(CursorColumn(), CursorRow(), value);
  }
}

void EndStroke() {
  EndUndoStep();
  editorState.strokeOpen = false;
  editorState.paintHeld = false;
  editorState.eraseHeld = false;
}

// The view moves as little as it must to show the leftmost changed cell,
// and not at all when a changed cell is in view.
void ShowChanged(const ChangedColumns& changed) {
  if (changed.anyInView) return;
  if (changed.leftmost < editorState.scrollColumn) {
    ScrollTo(changed.leftmost);
  } else {
    ScrollTo(changed.leftmost - (kViewColumns - 1));
  }
}

// A selection drag held at the view's left or right edge, or past its right
// edge, scrolls one column a frame.
constexpr int32_t kSelectionEdge = 8;

// The level cell under the cursor, kept to the view when the cursor is
// outside it: where a selection drag's end is.
void FollowSelectionWithCursor() {
  if (editorState.cursorX < kSelectionEdge) ScrollTo(int64_t{editorState.scrollColumn} - 1);
  if (editorState.cursorX >= kViewWidth - kSelectionEdge) ScrollTo(int64_t{editorState.scrollColumn} + 1);
  int64_t column = Clamp(editorState.cursorX >> 5, 0, kViewColumns - 1) + editorState.scrollColumn;
  int64_t row = Clamp(editorState.cursorY >> 5, 0, kViewRows - 1) + editorState.scrollRow;
  FollowSelection(static_cast<int32_t>(column), static_cast<int32_t>(row));
}

// A Shift+press starts a selection, a selection drag follows the cursor,
// and while a block floats a click places it and the right button drops it.
// True when the buttons did one of these, and must paint nothing.
bool HandleBlockButtons(bool leftPressed, bool rightPressed) {
  const BYTE* buttons = editorState.mouseState.rgbButtons;
  if (editorState.selecting) {
    if (buttons[ButtonOf(Action::Select)] != 0) {
      FollowSelectionWithCursor();
    } else {
      EndSelecting();
    }
    return true;
  }
  if (leftPressed && OverView() && ModifiersAsAsked(ControlOf(Action::Select).bindings[0], editorState.keyboardState)) {
    EndStroke();
    BeginSelection(CursorColumn(), CursorRow());
    editorState.buttonsResting = true;
    return true;
  }
  if (!editorState.blockFloating) return false;
  if (rightPressed) {
    DropFloat();
    editorState.buttonsResting = true;
  } else if (leftPressed && OverView() && !editorState.buttonsResting) {
    PlaceFloat(CursorColumn(), CursorRow());
    editorState.buttonsResting = true;
  }
  // Nothing is painted while a block floats; the box still opens the picker.
  return true;
}

// A left press on the overview scrolls the view so that the column clicked
// is in its middle, and while the button is held the view follows the
// cursor along the overview, wherever the cursor goes: no stroke, no undo
// step. True while the left button is the overview's.
bool FollowOverview(bool leftPressed) {
  const BYTE* buttons = editorState.mouseState.rgbButtons;
  if (buttons[ButtonOf(Action::JumpByOverview)] == 0) editorState.overviewDragging = false;
  if (leftPressed && !editorState.selecting && OverOverview(editorState.cursorX, editorState.cursorY)) {
    EndStroke();
    editorState.overviewDragging = true;
  }
  if (!editorState.overviewDragging) return false;
  ScrollTo(int64_t{OverviewColumnAt(editorState.cursorX, levelSettings.width)} - kViewColumns / 2);
  return true;
}

void ScrollByWheel() {
  int64_t motion = int64_t{editorState.wheelRest} + editorState.mouseState.lZ;
  int64_t notches = motion / WHEEL_DELTA;
  editorState.wheelRest = static_cast<int32_t>(motion % WHEEL_DELTA);
  if (notches == 0) return;
  for (const Binding& binding : ControlOf(Action::WheelScroll).bindings) {
    // Away from the user is to the left.
    if (binding.input == Input::Wheel) ScrollTo(editorState.scrollColumn - notches * binding.step);
  }
}

}  // namespace

void MoveCursor() {
  // 64-bit sums, so a huge motion can't wrap around into the screen.
  editorState.cursorX =
      static_cast<int32_t>(Clamp(int64_t{editorState.cursorX} + editorState.mouseState.lX, 1, kScreenWidth - 1));
  editorState.cursorY =
      static_cast<int32_t>(Clamp(int64_t{editorState.cursorY} + editorState.mouseState.lY, 1, kScreenHeight - 1));
}

HRESULT PollEditorMouse() { return PollMouse(editorState.cursorX, editorState.cursorY, &editorState.mouseState); }

void UpdateInput() {
  if (PollKeyboard(editorState.keyboardState) != DI_OK) return;
  const int32_t paintButton = ButtonOf(Action::Paint);
  const int32_t eraseButton = ButtonOf(Action::Erase);
  const int32_t pickerButton = ButtonOf(Action::OpenPicker);
  // A failed poll leaves the record alone, so this is the button as the last
  // successful poll saw it, the picker's own polls included.
  bool wasDown = editorState.mouseState.rgbButtons[pickerButton] != 0;
  bool rightWasDown = editorState.mouseState.rgbButtons[eraseButton] != 0;
  if (PollEditorMouse() != DI_OK) return;
  int32_t width = levelSettings.width;
  // In the table's order: with both arrows held, right and then left.
  for (const Binding& binding : ControlOf(Action::Scroll).bindings) {
    if (!BindingHeld(binding, editorState.keyboardState)) continue;
    if (binding.step > 0 && editorState.scrollColumn + kViewColumns < width) ++editorState.scrollColumn;
    if (binding.step < 0 && editorState.scrollColumn > 0) --editorState.scrollColumn;
  }
  ScrollByWheel();
  // Where this frame's motion points, also past the screen's edges, where
  // the cursor stops: a drag's line goes on that way up to the view's edge.
  int64_t toX = int64_t{editorState.cursorX} + editorState.mouseState.lX;
  int64_t toY = int64_t{editorState.cursorY} + editorState.mouseState.lY;
  MoveCursor();

  const BYTE* buttons = editorState.mouseState.rgbButtons;
  if (buttons[paintButton] == 0 && buttons[eraseButton] == 0) {
    if (editorState.strokeOpen) EndStroke();
    editorState.buttonsResting = false;
  }
  const bool leftPressed = buttons[paintButton] != 0 && !wasDown;
  const bool rightPressed = buttons[eraseButton] != 0 && !rightWasDown;
  const bool overview = FollowOverview(leftPressed);
  const bool blocks = !overview && HandleBlockButtons(leftPressed, rightPressed);
  bool painting = false;
  if (buttons[pickerButton] != 0 && !wasDown && OverBox()) {
    // Only a fresh press opens it: a held button or a drag onto the box would
    // reopen the picker every frame. A picker run ends any stroke.
    EndStroke();
    editorState.selectedTiles[0] = PickTile(0);
    editorState.pickPressHeld = true;
  } else if (buttons[paintButton] == 0) {
    editorState.pickPressHeld = false;
  } else if (!blocks && !overview && !editorState.pickPressHeld && !editorState.buttonsResting) {
    StrokeStep(editorState.paintHeld, toX, toY, editorState.selectedTiles[editorState.activeSlot]);
    painting = true;
  }
  // After a pick this is the picker's last poll and where it left the cursor;
  // the pick ended the stroke, so only the cell under the cursor is erased.
  bool erasing = false;
  if (!blocks && buttons[eraseButton] != 0 && !editorState.buttonsResting) {
    StrokeStep(editorState.eraseHeld, toX, toY, 0);
    erasing = true;
  }
  editorState.paintHeld = painting;
  editorState.eraseHeld = erasing;
  editorState.strokeColumn = CursorColumn();
  editorState.strokeRow = CursorRow();

  // The middle button picks up the tile under the cursor; an empty cell
  // leaves the selection.
  if (buttons[ButtonOf(Action::PickUp)] != 0 && OverView()) {
    uint8_t tile = tileMap.GetCell(CursorColumn(), CursorRow());
    if (tile != 0) editorState.selectedTiles[0] = tile;
  }
}

bool HandleEditKey(const Control& control, const Binding& binding) {
  ChangedColumns changed{};
  int32_t scroll = editorState.scrollColumn;
  switch (control.action) {
    case Action::Undo:
    case Action::Redo:
    case Action::Cut:
    case Action::Clear:
    case Action::Fill:
    case Action::Paste:
    case Action::InsertColumns:
    case Action::DeleteColumns:
      // During a stroke: the stroke ends, as its own step, before the key's
      // edit (for an undo, it is what is undone); the buttons then rest
      // until both are let go.
      if (editorState.strokeOpen) {
        EndStroke();
        editorState.buttonsResting = true;
      }
      break;
    default:
      break;
  }
  const int32_t cursorColumn = OverView() ? CursorColumn() : -1;
  switch (control.action) {
    // Said on the notice line too, so that the notice of the edit undone
    // does not stay as if it still held.
    case Action::Undo:
      if (UndoStep(scroll, kViewColumns, &changed)) {
        KeepToLevel();
        ShowChanged(changed);
        ShowNotice("undone");
      } else {
        ShowNotice("nothing to undo");
      }
      break;
    case Action::Redo:
      if (RedoStep(scroll, kViewColumns, &changed)) {
        KeepToLevel();
        ShowChanged(changed);
        ShowNotice("redone");
      } else {
        ShowNotice("nothing to redo");
      }
      break;
    case Action::Copy:
      CopySelection();
      break;
    case Action::Cut:
      CutSelection();
      break;
    case Action::Clear:
      ClearSelection();
      break;
    case Action::Fill:
      FillSelection(editorState.selectedTiles[editorState.activeSlot]);
      break;
    case Action::Paste:
      FloatCopiedBlock();
      break;
    case Action::InsertColumns:
      InsertColumnsAt(cursorColumn);
      break;
    case Action::DeleteColumns:
      DeleteColumnsAt(cursorColumn);
      break;
    case Action::Drop:
      // Nothing to drop: the key goes on to the next row, which quits.
      if (!DropFloatOrSelection()) return false;
      editorState.buttonsResting = true;
      break;
    case Action::JumpToEnd:
      ScrollTo(binding.step < 0 ? 0 : levelSettings.width);
      break;
    case Action::PageScroll:
      ScrollTo(int64_t{scroll} + int64_t{binding.step} * kViewColumns);
      break;
    case Action::StepScroll:
      ScrollTo(int64_t{scroll} + binding.step);
      break;
    case Action::ToggleStatusLine:
      editorState.statusLineShown = !editorState.statusLineShown;
      break;
    case Action::ToggleOverview:
      editorState.overviewShown = !editorState.overviewShown;
      break;
    default:
      return false;
  }
  return true;
}
