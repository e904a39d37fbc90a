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

}  // namespace

int32_t PickTile(int32_t sheet) {
  BusyWait(kPickerWait);
  int32_t result = 0;
  if (PollMouse() != DI_OK) return kFailedPollTile;
  for (;;) {
    // The click picks the tile under the cursor as the last picture showed it.
    if (editorState.mouseState.rgbButtons[0] != 0) {
      result = editorState.cursorX / kTileSize + kTileSheetColumns * (editorState.cursorY / kTileSize);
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
    if (PollMouse() != DI_OK) return kFailedPollTile;
  }
}

void BusyWait(uint32_t milliseconds) {
  DWORD start = busyWaitTicks();
  // Unsigned difference: right across the wrap of the 32-bit counter.
  while (static_cast<DWORD>(busyWaitTicks() - start) < milliseconds) {
  }
}
