#include "edit/tile_picker.h"

#include "device/graphics_device.h"
#include "device/input_devices.h"
#include "edit/edit_controller.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"

DWORD (*busyWaitTicks)() = GetTickCount;

namespace {

constexpr uint32_t kPickerWait = 100;
constexpr int32_t kFailedPollTile = 1;
constexpr int32_t kLargestPickableTile = 255;

// Whether the picker must end now, for the keys and closes that came while it
// was open. Esc ends it and is used up; F12 ends it and closes the editor, as
// a close request (the window's or a signal's) does. Other keys do nothing.
bool EndedFromOutside() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    if (msg.wParam == VK_ESCAPE) {
      // Still the repeats of an Esc that closed the picker before.
      if ((msg.lParam & kKeyWasDown) != 0 && editorState.escapeUsedByPicker) continue;
      editorState.escapeUsedByPicker = true;
      return true;
    }
    if (msg.wParam == VK_F12) {
      PostMessageA(msg.hwnd, WM_CLOSE, 0, 0);
      return true;
    }
  }
  // The close itself stays queued, for the message loop to carry out.
  return PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE;
}

}  // namespace

int32_t PickTile(int32_t sheet) {
  BusyWait(kPickerWait);
  int32_t result = 0;
  // The press that opened the picker is still down when it first looks, so a
  // click counts only once this call has seen the button up.
  bool seenUp = false;
  if (PollEditorMouse() != DI_OK) return kFailedPollTile;
  for (;;) {
    // The selection stays as it was.
    if (EndedFromOutside()) return editorState.selectedTiles[0];
    // The click picks the tile under the cursor as the last picture showed it.
    if (editorState.mouseState.rgbButtons[0] == 0) {
      seenUp = true;
    } else if (seenUp) {
      int32_t tile = editorState.cursorX / kTileSize + kTileSheetColumns * (editorState.cursorY / kTileSize);
      // A level cell holds a byte, so tiles above 255 can't be picked.
      if (tile <= kLargestPickableTile) result = tile;
    }
    MoveCursor();
    RECT whole = {0, 0, kScreenWidth, kScreenHeight};
    graphicsDevice.backBuffer->BltFast(0, 0, graphicsDevice.tileSheets[sheet], &whole,
                                       DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
    DrawTile(editorState.cursorX, editorState.cursorY, kCursorTile, graphicsDevice.editorImages);
    PresentFrame();
    // Tile 0 means nothing picked yet, so a click on it keeps the picker open.
    if (result != 0) {
      BusyWait(kPickerWait);
      return result;
    }
    if (PollEditorMouse() != DI_OK) return kFailedPollTile;
  }
}

void BusyWait(uint32_t milliseconds) {
  DWORD start = busyWaitTicks();
  // Unsigned difference: right across the wrap of the 32-bit counter.
  while (static_cast<DWORD>(busyWaitTicks() - start) < milliseconds) {
  }
}
