// The screen's geometry: the tiles' size, the view of the level and the box
// beside it, and the palette index of the background. The editor and the
// level tool's pictures agree on it; it holds no state.
#pragma once

#include <cstdint>

constexpr int32_t kTileSize = 32;
constexpr int32_t kViewColumns = 19;
constexpr int32_t kViewRows = 12;
constexpr int32_t kViewWidth = kViewColumns * kTileSize;  // 608
constexpr int32_t kViewHeight = kViewRows * kTileSize;    // 384
constexpr int32_t kBoxX = kViewWidth;                     // the selected-tile box
constexpr int32_t kBackgroundIndex = 255;
