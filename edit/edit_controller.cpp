#include "edit/edit_controller.h"

#include "device/input_devices.h"
#include "edit/editor_state.h"
#include "edit/tile_picker.h"
#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

bool IsDown(BYTE state) { return (state & 0x80) != 0; }

bool OverView() { return editorState.cursorX < kViewWidth && editorState.cursorY < kViewHeight; }

bool OverBox() { return editorState.cursorX >= kBoxX && editorState.cursorY < kTileSize; }

void SetCellUnderCursor(int32_t value) {
  tileMap.SetCell(editorState.scrollColumn + (editorState.cursorX >> 5),
                  editorState.scrollRow + (editorState.cursorY >> 5), value);
}

}  // namespace

void MoveCursor() {
  // 64-bit sums, so a huge motion can't wrap around into the screen.
  int64_t x = static_cast<int64_t>(editorState.cursorX) + editorState.mouseState.lX;
  if (x > 0 && x < kScreenWidth) editorState.cursorX = static_cast<int32_t>(x);
  int64_t y = static_cast<int64_t>(editorState.cursorY) + editorState.mouseState.lY;
  if (y > 0 && y < kScreenHeight) editorState.cursorY = static_cast<int32_t>(y);
}

void UpdateInput() {
  if (PollKeyboard() != DI_OK) return;
  // A failed poll leaves the record alone, so this is the button as the last
  // successful poll saw it, the picker's own polls included.
  bool wasDown = editorState.mouseState.rgbButtons[0] != 0;
  if (PollMouse() != DI_OK) return;
  int32_t width = levelSettings.width;
  if (IsDown(editorState.keyboardState[DIK_RIGHT]) && editorState.scrollColumn + kViewColumns < width) {
    ++editorState.scrollColumn;
  }
  if (IsDown(editorState.keyboardState[DIK_LEFT]) && editorState.scrollColumn > 0) --editorState.scrollColumn;
  MoveCursor();
  if (editorState.mouseState.rgbButtons[0] == 0) {
    editorState.pickPressHeld = false;
  } else if (OverView()) {
    if (!editorState.pickPressHeld) SetCellUnderCursor(editorState.selectedTiles[editorState.activeSlot]);
  } else if (OverBox() && !wasDown) {
    // Only a fresh press opens it: a held button or a drag onto the box would
    // reopen the picker every frame.
    editorState.selectedTiles[0] = PickTile(0);
    editorState.pickPressHeld = true;
  }
  // After a pick this is the picker's last poll and where it left the cursor.
  if (editorState.mouseState.rgbButtons[1] != 0 && OverView()) SetCellUnderCursor(0);
}
