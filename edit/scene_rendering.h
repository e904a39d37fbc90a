// One editor frame: the 19 x 12 window onto the level, the selected-tile box
// and the cursor, drawn into the back buffer.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

// Images of 32 x 32 tiles, 20 per row: tile n at column n mod 20, row n div 20.
constexpr int32_t kTileSheetColumns = 20;
constexpr int32_t kCursorTile = 1;

void RenderFrame();
// The first step of a frame: the whole back buffer in the background index.
void FillBackground();
// Copies tile number `tile` of `source` with its top-left corner at (x, y),
// clipped to the screen and skipping the source's key colour.
void DrawTile(int32_t x, int32_t y, int32_t tile, IDirectDrawSurface4* source);
// The lightest and the darkest entries of the display palette: an outline or
// a frame of both shows on any colour.
void OutlineColours(uint8_t* light, uint8_t* dark);
