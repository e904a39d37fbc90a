#include "edit/status_line.h"

#include <cstdio>
#include <cstring>

#include "device/graphics_device.h"
#include "edit/controls.h"
#include "edit/editor_state.h"
#include "edit/small_font.h"
#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

constexpr int32_t kScale = 2;
constexpr int32_t kLeft = 8;
constexpr int32_t kTop = kViewHeight + 7;
constexpr int32_t kLinePitch = 22;
constexpr int32_t kLineCharacters = (kScreenWidth - 2 * kLeft) / ((kGlyphWidth + 1) * kScale);

// The display palette's entry farthest from the background's colour, so the
// text reads on whatever palette the tile sheet brings.
uint8_t TextColour() {
  const PALETTEENTRY* palette = DisplayPalette();
  const PALETTEENTRY& back = palette[kBackgroundIndex];
  int best = 0;
  int32_t bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    int32_t red = palette[i].peRed - back.peRed;
    int32_t green = palette[i].peGreen - back.peGreen;
    int32_t blue = palette[i].peBlue - back.peBlue;
    int32_t distance = red * red + green * green + blue * blue;
    if (distance > bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

void DrawStatusLine() {
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (back == nullptr || back->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
  uint8_t* pixels = static_cast<uint8_t*>(desc.lpSurface);
  int32_t pitch = desc.lPitch;
  uint8_t colour = TextColour();

  char lines[4][kLineCharacters + 1];
  // A long name keeps its start and shows that it goes on.
  const char* name = levelSettings.levelFileName;
  int32_t room = kLineCharacters - 6;
  bool cut = static_cast<int32_t>(std::strlen(name)) > room;
  std::snprintf(lines[0], sizeof lines[0], "Level %.*s%s", cut ? room - 3 : room, name, cut ? "..." : "");
  int32_t first = editorState.scrollColumn;
  std::snprintf(lines[1], sizeof lines[1], "Width %d   Columns %d to %d in view", levelSettings.width, first,
                first + kViewColumns - 1);
  char selected[16];
  std::snprintf(selected, sizeof selected, "%d", editorState.selectedTiles[0]);
  if (editorState.cursorX < kViewWidth && editorState.cursorY < kViewHeight) {
    int32_t column = first + (editorState.cursorX >> 5);
    int32_t row = editorState.scrollRow + (editorState.cursorY >> 5);
    std::snprintf(lines[2], sizeof lines[2], "Column %d row %d: tile %d   Selected %s", column, row,
                  tileMap.GetCell(column, row), selected);
  } else {
    std::snprintf(lines[2], sizeof lines[2], "Column - row -   Selected %s", selected);
  }
  WriteControlsReminder(lines[3], sizeof lines[3]);
  for (int32_t i = 0; i < 4; ++i) {
    DrawText(pixels, pitch, kScreenWidth, kScreenHeight, kLeft, kTop + i * kLinePitch, lines[i], colour, kScale);
  }
  back->Unlock(nullptr);
}
