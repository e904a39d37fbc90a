/*
 * Builds a frame in the back buffer from back to front, so that later layers cover earlier ones.
 * Level cells come from the tile map at the scroll position, and their images from the first tile
 * sheet. DrawTile clips by hand and skips key-coloured pixels.
 */
#include "edit/scene_rendering.h"

#include "device/graphics_device.h"
#include "edit/editor_state.h"
#include "edit/status_line.h"
#include "level/tile_map.h"

void FillBackground() {
  RECT screen = {0, 0, kScreenWidth, kScreenHeight};
  DDBLTFX fx = {};
  fx.dwSize = kBltFxSize;
  fx.dwFillColor = kBackgroundIndex;
  graphicsDevice.backBuffer->Blt(&screen, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void RenderFrame() {
  FillBackground();

  IDirectDrawSurface4* sheet = graphicsDevice.tileSheets[0];
  for (int32_t c = 0; c < kViewColumns; ++c) {
    for (int32_t r = 0; r < kViewRows; ++r) {
      uint8_t cell = tileMap.GetCell(editorState.scrollColumn + c, editorState.scrollRow + r);
      DrawTile(kTileSize * c, kTileSize * r, cell, sheet);
    }
  }
  DrawTile(kBoxX, 0, editorState.selectedTiles[0], sheet);
  if (editorState.statusLineShown) DrawStatusLine();
  // Drawn last, so the cursor stays above the tiles and the status text.
  DrawTile(editorState.cursorX, editorState.cursorY, kCursorTile, graphicsDevice.editorImages);
}

void DrawTile(int32_t x, int32_t y, int32_t tile, IDirectDrawSurface4* source) {
  if (x > kScreenWidth || y > kScreenHeight || x < -kTileSize || y < -kTileSize) return;
  RECT rect;
  // Tile 45 is at column 5, row 2, so its source corner is (160, 64).
  rect.left = kTileSize * (tile % kTileSheetColumns);
  rect.top = kTileSize * (tile / kTileSheetColumns);
  rect.right = rect.left + kTileSize;
  rect.bottom = rect.top + kTileSize;
  // BltFast does no clipping, so the source rectangle shrinks instead: x = -10 skips 10 source
  // columns and draws at 0.
  if (x < 0) {
    rect.left -= x;
    x = 0;
  }
  if (x > kScreenWidth - kTileSize) rect.right -= x - (kScreenWidth - kTileSize);
  if (y < 0) {
    rect.top -= y;
    y = 0;
  }
  if (y > kScreenHeight - kTileSize) rect.bottom -= y - (kScreenHeight - kTileSize);
  graphicsDevice.backBuffer->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), source, &rect,
                                     DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}
