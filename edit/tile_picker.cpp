#include "edit/tile_picker.h"

#include <cstdio>

#include "device/graphics_device.h"
#include "device/input_devices.h"
#include "edit/controls.h"
#include "edit/edit_controller.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"
#include "edit/small_font.h"

DWORD (*busyWaitTicks)() = GetTickCount;

namespace {

constexpr uint32_t kPickerWait = 100;
constexpr int32_t kFailedPollTile = 1;
constexpr int32_t kLargestPickableTile = 255;
constexpr int32_t kSheetTiles = kTileSheetColumns * (kScreenHeight / kTileSize);  // 300
// The number beside the cursor: its box's corner this far right of and below
// the cursor's point, in the status line's font at this scale.
constexpr int32_t kNumberOffset = 20;
constexpr int32_t kNumberScale = 2;
constexpr int32_t kNumberMargin = 2;
constexpr int32_t kNumberGap = 4;  // from the cursor's point, where the box goes left of it or above it
constexpr int32_t kNumberHeight = 7 * kNumberScale + 2 * kNumberMargin;  // digits are 7 font pixels high

// Whether the picker must end now, for the keys and closes that came while it
// was open, as the table of controls says: its close key (Esc) ends it and is
// used up; its quit key (F12) ends it and closes the editor, as a close
// request (the window's or a signal's) does. Other keys do nothing.
bool EndedFromOutside() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    bool shift = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
    bool control = GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
    KeyControl found = FindKeyControl(msg.wParam, shift, control, false, Where::Picker);
    if (found.control == nullptr) continue;
    if (found.control->action == Action::ClosePicker) {
      // Still the repeats of a key that closed the picker before.
      if ((msg.lParam & kKeyWasDown) != 0 && editorState.escapeUsedByPicker) continue;
      editorState.escapeUsedByPicker = true;
      return true;
    }
    if (found.control->action == Action::Quit) {
      PostMessageA(msg.hwnd, WM_CLOSE, 0, 0);
      return true;
    }
  }
  // The close itself stays queued, for the message loop to carry out.
  return PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE;
}

// The palette entry nearest to a colour (the first of equals), so that the
// marks read on whatever palette the tile sheet brings.
uint8_t NearestIndex(int32_t red, int32_t green, int32_t blue) {
  const PALETTEENTRY* palette = DisplayPalette();
  int best = 0;
  int32_t bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    int32_t r = palette[i].peRed - red;
    int32_t g = palette[i].peGreen - green;
    int32_t b = palette[i].peBlue - blue;
    int32_t distance = r * r + g * g + b * b;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

struct PickerPixels {
  uint8_t* pixels;
  int32_t pitch;
  uint8_t dark;
  uint8_t light;

  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour) const {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) pixels[y * pitch + x] = colour;
    }
  }

  // A one-pixel ring just inside the rectangle.
  void Ring(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour) const {
    Fill(left, top, right, top + 1, colour);
    Fill(left, bottom - 1, right, bottom, colour);
    Fill(left, top, left + 1, bottom, colour);
    Fill(right - 1, top, right, bottom, colour);
  }
};

bool Pickable(int32_t tile) { return tile >= 1 && tile <= kLargestPickableTile; }

// Tiles that can't be picked (0, and those past 255, which no level cell can
// hold) are dimmed: every other pixel dark, as a checkerboard.
void DimUnpickable(const PickerPixels& screen) {
  for (int32_t tile = 0; tile < kSheetTiles; ++tile) {
    if (Pickable(tile)) continue;
    int32_t left = kTileSize * (tile % kTileSheetColumns);
    int32_t top = kTileSize * (tile / kTileSheetColumns);
    for (int32_t y = top; y < top + kTileSize; ++y) {
      for (int32_t x = left + (y & 1); x < left + kTileSize; x += 2) screen.pixels[y * screen.pitch + x] = screen.dark;
    }
  }
}

// The selected tile in a frame: a dark line round a light one two pixels
// wide, on the tile's own edge.
void FrameSelected(const PickerPixels& screen, int32_t tile) {
  if (tile < 0 || tile >= kSheetTiles) return;
  int32_t left = kTileSize * (tile % kTileSheetColumns);
  int32_t top = kTileSize * (tile / kTileSheetColumns);
  screen.Ring(left, top, left + kTileSize, top + kTileSize, screen.dark);
  screen.Ring(left + 1, top + 1, left + kTileSize - 1, top + kTileSize - 1, screen.light);
  screen.Ring(left + 2, top + 2, left + kTileSize - 2, top + kTileSize - 2, screen.light);
}

// The number of the tile under the cursor, light on a dark box below and
// right of the cursor's point; left of it or above it where the screen ends.
void ShowTileNumber(const PickerPixels& screen, int32_t tile) {
  char text[8];
  int32_t length = std::snprintf(text, sizeof text, "%d", tile);
  int32_t width = length * (kGlyphWidth + 1) * kNumberScale - kNumberScale + 2 * kNumberMargin;
  int32_t x = editorState.cursorX + kNumberOffset;
  int32_t y = editorState.cursorY + kNumberOffset;
  if (x + width > kScreenWidth) x = editorState.cursorX - width - kNumberGap;
  if (y + kNumberHeight > kScreenHeight) y = editorState.cursorY - kNumberHeight - kNumberGap;
  screen.Fill(x, y, x + width, y + kNumberHeight, screen.dark);
  DrawText(screen.pixels, screen.pitch, x + width, y + kNumberHeight, x + kNumberMargin, y + kNumberMargin, text,
           screen.light, kNumberScale);
}

// The picker's picture: the whole sheet, what can't be picked dimmed, the
// selected tile framed, the number of the tile under the cursor, the cursor.
void DrawPicker(int32_t sheet) {
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  RECT whole = {0, 0, kScreenWidth, kScreenHeight};
  back->BltFast(0, 0, graphicsDevice.tileSheets[sheet], &whole, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (back->Lock(nullptr, &desc, 0, nullptr) == DD_OK) {
    PickerPixels screen{static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, NearestIndex(0, 0, 0),
                        NearestIndex(255, 255, 255)};
    DimUnpickable(screen);
    FrameSelected(screen, editorState.selectedTiles[0]);
    ShowTileNumber(screen, editorState.cursorX / kTileSize + kTileSheetColumns * (editorState.cursorY / kTileSize));
    back->Unlock(nullptr);
  }
  DrawTile(editorState.cursorX, editorState.cursorY, kCursorTile, graphicsDevice.editorImages);
}

}  // namespace

int32_t PickTile(int32_t sheet) {
  BusyWait(kPickerWait);
  const int32_t pickButton = ButtonOf(Action::PickTile, Where::Picker);
  int32_t result = 0;
  // The press that opened the picker is still down when it first looks, so a
  // click counts only once this call has seen the button up.
  bool seenUp = false;
  if (PollEditorMouse() != DI_OK) return kFailedPollTile;
  for (;;) {
    // The selection stays as it was.
    if (EndedFromOutside()) return editorState.selectedTiles[0];
    // The click picks the tile under the cursor as the last picture showed it.
    if (editorState.mouseState.rgbButtons[pickButton] == 0) {
      seenUp = true;
    } else if (seenUp) {
      int32_t tile = editorState.cursorX / kTileSize + kTileSheetColumns * (editorState.cursorY / kTileSize);
      // A level cell holds a byte, so tiles above 255 can't be picked.
      if (Pickable(tile)) result = tile;
    }
    MoveCursor();
    DrawPicker(sheet);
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
