/*
 * Builds a frame in the back buffer from back to front, so that whatever is drawn later covers
 * what is already there; RenderFrame sets that order and ends with the cursor. Positions come from
 * the scroll offset and cursor in editorState, which this code only reads. Tiles are blitted,
 * while outlines are written pixel by pixel under a lock, so DrawOutlines has to unlock before the
 * next blit.
 */
#include "edit/scene_rendering.h"

#include "device/graphics_device.h"
#include "edit/blocks.h"
#include "edit/editor_state.h"
#include "edit/notices.h"
#include "edit/overview.h"
#include "edit/status_line.h"
#include "level/tile_map.h"

namespace {

constexpr int32_t kOutlineWidth = 2;

enum class OutlineStyle {
  Dashed,  // the selection: dashes of 4 pixels, light and dark in turn
  Framed,  // a floating block: dark outside, light inside
};

// The outline of a rectangle of level cells, 2 pixels wide inside its
// cells, where it lies in the view: only the edges in view are drawn.
void DrawCellOutline(uint8_t* pixels, int32_t pitch, const CellRect& rect, OutlineStyle style) {
  uint8_t light = 0, dark = 0;
  OutlineColours(&light, &dark);
  // View pixels, with x1 and y1 one past the last pixel. They may lie outside the view: with
  // scrollColumn 10, columns 8 to 12 give x0 = -2 tiles and x1 = 3 tiles.
  const int32_t x0 = (rect.firstColumn - editorState.scrollColumn) * kTileSize;
  const int32_t x1 = (rect.lastColumn + 1 - editorState.scrollColumn) * kTileSize;
  const int32_t y0 = (rect.firstRow - editorState.scrollRow) * kTileSize;
  const int32_t y1 = (rect.lastRow + 1 - editorState.scrollRow) * kTileSize;
  const int32_t left = x0 > 0 ? x0 : 0, right = x1 < kViewWidth ? x1 : kViewWidth;
  const int32_t top = y0 > 0 ? y0 : 0, bottom = y1 < kViewHeight ? y1 : kViewHeight;
  if (left >= right || top >= bottom) return;
  // depth: 0 for the outline's outer pixel, 1 for its inner one.
  auto put = [&](int32_t x, int32_t y, int32_t depth) {
    // Sums x + y of 0 to 3 are dark, 4 to 7 light, and so on. Using the sum makes the dashes run
    // along horizontal and vertical sides alike.
    bool lit = style == OutlineStyle::Dashed ? ((x + y) >> 2 & 1) != 0 : depth == 1;
    pixels[y * pitch + x] = lit ? light : dark;
  };
  for (int32_t depth = 0; depth < kOutlineWidth; ++depth) {
    for (int32_t x = left; x < right; ++x) {
      // Tests the unclipped y0, not top: a rectangle that starts above the view gets no false edge
      // along the view's border.
      if (y0 >= 0) put(x, y0 + depth, depth);
      if (y1 <= kViewHeight) put(x, y1 - 1 - depth, depth);
    }
    for (int32_t y = top; y < bottom; ++y) {
      if (x0 >= 0) put(x0 + depth, y, depth);
      if (x1 <= kViewWidth) put(x1 - 1 - depth, y, depth);
    }
  }
}

// Either pointer may be null. The floating block comes second, so its frame wins where the two
// outlines cross.
void DrawOutlines(const CellRect* selection, const CellRect* floating) {
  if (selection == nullptr && floating == nullptr) return;
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (back == nullptr || back->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
  uint8_t* pixels = static_cast<uint8_t*>(desc.lpSurface);
  if (selection != nullptr) DrawCellOutline(pixels, desc.lPitch, *selection, OutlineStyle::Dashed);
  if (floating != nullptr) DrawCellOutline(pixels, desc.lPitch, *floating, OutlineStyle::Framed);
  back->Unlock(nullptr);
}

}  // namespace

// The lightest and the darkest entries of the display palette: an outline of
// both shows on any tile.
void OutlineColours(uint8_t* light, uint8_t* dark) {
  const PALETTEENTRY* palette = DisplayPalette();
  // Start values beyond any brightness (0 to 255,000) make entry 0 set both results; on a tie the
  // lowest entry stays.
  int32_t most = -1, least = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    int32_t brightness = 299 * palette[i].peRed + 587 * palette[i].peGreen + 114 * palette[i].peBlue;
    if (brightness > most) {
      most = brightness;
      *light = static_cast<uint8_t>(i);
    }
    if (brightness < least) {
      least = brightness;
      *dark = static_cast<uint8_t>(i);
    }
  }
}

// Tiles are blitted with a colour key, so this fill is what shows through their keyed pixels.
void FillBackground() {
  RECT screen = {0, 0, kScreenWidth, kScreenHeight};
  DDBLTFX fx = {};
  fx.dwSize = kBltFxSize;
  fx.dwFillColor = kBackgroundIndex;
  graphicsDevice.backBuffer->Blt(&screen, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void RenderFrame() {
  FillBackground();

  // A floating block is drawn in place of the cells it covers, as it would
  // be placed.
  CellRect floating;
  // With the cursor off the view there is no cell to hang the block on, so none is drawn.
  // Otherwise cursorX 100 with scrollColumn 10 gives column 10 + 3 = 13. floating is read only
  // when floats is true.
  const bool overView = editorState.cursorX < kViewWidth && editorState.cursorY < kViewHeight;
  const bool floats = overView && FloatRect(editorState.scrollColumn + (editorState.cursorX >> 5),
                                            editorState.scrollRow + (editorState.cursorY >> 5), &floating);
  IDirectDrawSurface4* sheet = graphicsDevice.tileSheets[0];
  for (int32_t c = 0; c < kViewColumns; ++c) {
    const int32_t column = editorState.scrollColumn + c;
    for (int32_t r = 0; r < kViewRows; ++r) {
      const int32_t row = editorState.scrollRow + r;
      uint8_t cell = tileMap.GetCell(column, row);
      if (floats && column >= floating.firstColumn && column <= floating.lastColumn && row >= floating.firstRow &&
          row <= floating.lastRow) {
        // Level position turned into block position: column 15 of a block floating from column 13
        // is block column 2. The level itself stays unchanged.
        cell = copiedBlock.At(column - floating.firstColumn, row - floating.firstRow);
      }
      DrawTile(kTileSize * c, kTileSize * r, cell, sheet);
    }
  }
  DrawTile(kBoxX, 0, editorState.selectedTiles[0], sheet);
  CellRect selection;
  DrawOutlines(SelectionRect(&selection) ? &selection : nullptr, floats ? &floating : nullptr);
  DrawOverview();
  DrawNoticeLine();
  if (editorState.statusLineShown) DrawStatusLine();
  DrawTile(editorState.cursorX, editorState.cursorY, kCursorTile, graphicsDevice.editorImages);
}

// BltFast does no clipping, so a tile that crosses a screen edge has its source rectangle cut here
// to the part that shows. At x = -10 the source starts 10 pixels further right and is drawn at 0.
void DrawTile(int32_t x, int32_t y, int32_t tile, IDirectDrawSurface4* source) {
  if (x > kScreenWidth || y > kScreenHeight || x < -kTileSize || y < -kTileSize) return;
  RECT rect;
  rect.left = kTileSize * (tile % kTileSheetColumns);
  rect.top = kTileSize * (tile / kTileSheetColumns);
  rect.right = rect.left + kTileSize;
  rect.bottom = rect.top + kTileSize;
  if (x < 0) {
    rect.left -= x;
    x = 0;
  }
  // At x 639 on the 640-pixel screen, a 32-pixel tile loses 639 - 608 = 31 columns and shows one.
  if (x > kScreenWidth - kTileSize) rect.right -= x - (kScreenWidth - kTileSize);
  if (y < 0) {
    rect.top -= y;
    y = 0;
  }
  if (y > kScreenHeight - kTileSize) rect.bottom -= y - (kScreenHeight - kTileSize);
  graphicsDevice.backBuffer->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), source, &rect,
                                     DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}
