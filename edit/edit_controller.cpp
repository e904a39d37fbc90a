#include "edit/edit_controller.h"

#include "device/input_devices.h"
#include "edit/editor_state.h"
#include "edit/tile_picker.h"
#include "edit/undo_history.h"
#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

constexpr int32_t kWheelColumns = 3;  // a notch

bool IsDown(BYTE state) { return (state & 0x80) != 0; }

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

// Every cell from one to the other, both included: Bresenham's line between
// the cells' centres, which steps diagonally where it moves along both axes.
void SetLine(int32_t fromColumn, int32_t fromRow, int32_t toColumn, int32_t toRow, int32_t value) {
  int32_t dx = toColumn > fromColumn ? toColumn - fromColumn : fromColumn - toColumn;
  int32_t dy = toRow > fromRow ? fromRow - toRow : toRow - fromRow;
  int32_t stepX = fromColumn < toColumn ? 1 : -1;
  int32_t stepY = fromRow < toRow ? 1 : -1;
  int32_t error = dx + dy;
  for (;;) {
    ChangeCell(fromColumn, fromRow, value);
    if (fromColumn == toColumn && fromRow == toRow) return;
    int32_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      fromColumn += stepX;
    }
    if (twice <= dx) {
      error += dx;
      fromRow += stepY;
    }
  }
}

// A drag from the last frame's cell is a line; the first frame of a press
// sets only its own cell.
void SetUnderCursor(bool sameButtonLastFrame, int32_t value) {
  if (!editorState.strokeOpen) {
    BeginUndoStep();
    editorState.strokeOpen = true;
  }
  if (sameButtonLastFrame) {
    SetLine(editorState.strokeColumn, editorState.strokeRow, CursorColumn(), CursorRow(), value);
  } else {
    ChangeCell(CursorColumn(), CursorRow(), value);
  }
}

void EndStroke() {
  EndUndoStep();
  editorState.strokeOpen = false;
  editorState.paintedLastFrame = false;
  editorState.erasedLastFrame = false;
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

void ScrollByWheel() {
  int64_t motion = int64_t{editorState.wheelRest} + editorState.mouseState.lZ;
  int64_t notches = motion / WHEEL_DELTA;
  editorState.wheelRest = static_cast<int32_t>(motion % WHEEL_DELTA);
  // Away from the user is to the left.
  if (notches != 0) ScrollTo(editorState.scrollColumn - notches * kWheelColumns);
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
  // A failed poll leaves the record alone, so this is the button as the last
  // successful poll saw it, the picker's own polls included.
  bool wasDown = editorState.mouseState.rgbButtons[0] != 0;
  if (PollEditorMouse() != DI_OK) return;
  int32_t width = levelSettings.width;
  const BYTE* keys = editorState.keyboardState;
  // With Shift, the arrows step one column a press instead (HandleEditKey).
  if (!IsDown(keys[DIK_LSHIFT]) && !IsDown(keys[DIK_RSHIFT])) {
    if (IsDown(keys[DIK_RIGHT]) && editorState.scrollColumn + kViewColumns < width) ++editorState.scrollColumn;
    if (IsDown(keys[DIK_LEFT]) && editorState.scrollColumn > 0) --editorState.scrollColumn;
  }
  ScrollByWheel();
  MoveCursor();

  const BYTE* buttons = editorState.mouseState.rgbButtons;
  if (buttons[0] == 0 && buttons[1] == 0) {
    if (editorState.strokeOpen) EndStroke();
    editorState.strokeUndone = false;
  }
  bool painted = false;
  if (buttons[0] == 0) {
    editorState.pickPressHeld = false;
  } else if (OverView()) {
    if (!editorState.pickPressHeld && !editorState.strokeUndone) {
      SetUnderCursor(editorState.paintedLastFrame, editorState.selectedTiles[editorState.activeSlot]);
      painted = true;
    }
  } else if (OverBox() && !wasDown) {
    // Only a fresh press opens it: a held button or a drag onto the box would
    // reopen the picker every frame. A picker run ends any stroke.
    EndStroke();
    editorState.selectedTiles[0] = PickTile(0);
    editorState.pickPressHeld = true;
  }
  // After a pick this is the picker's last poll and where it left the cursor.
  bool erased = false;
  if (buttons[1] != 0 && OverView() && !editorState.strokeUndone) {
    SetUnderCursor(editorState.erasedLastFrame, 0);
    erased = true;
  }
  editorState.paintedLastFrame = painted;
  editorState.erasedLastFrame = erased;
  editorState.strokeColumn = CursorColumn();
  editorState.strokeRow = CursorRow();

  // The middle button picks up the tile under the cursor; an empty cell
  // leaves the selection.
  if (buttons[2] != 0 && OverView()) {
    uint8_t tile = tileMap.GetCell(CursorColumn(), CursorRow());
    if (tile != 0) editorState.selectedTiles[0] = tile;
  }
}

void HandleEditKey(WPARAM virtualKey, bool shift, bool control) {
  ChangedColumns changed{};
  int32_t scroll = editorState.scrollColumn;
  if (control && virtualKey == 'Z' && !shift) {
    // During a stroke: the stroke ends and is what is undone; the buttons
    // then rest until both are let go.
    if (editorState.strokeOpen) {
      EndStroke();
      editorState.strokeUndone = true;
    }
    if (UndoStep(scroll, kViewColumns, &changed)) ShowChanged(changed);
  } else if (control && (virtualKey == 'Y' || virtualKey == 'Z')) {
    if (RedoStep(scroll, kViewColumns, &changed)) ShowChanged(changed);
  } else if (virtualKey == VK_HOME) {
    ScrollTo(0);
  } else if (virtualKey == VK_END) {
    ScrollTo(levelSettings.width);
  } else if (virtualKey == VK_PRIOR) {
    ScrollTo(int64_t{scroll} - kViewColumns);
  } else if (virtualKey == VK_NEXT) {
    ScrollTo(int64_t{scroll} + kViewColumns);
  } else if (shift && virtualKey == VK_LEFT) {
    ScrollTo(int64_t{scroll} - 1);
  } else if (shift && virtualKey == VK_RIGHT) {
    ScrollTo(int64_t{scroll} + 1);
  } else if (virtualKey == VK_F1) {
    editorState.statusLineShown = !editorState.statusLineShown;
  }
}
