// The band of 96 pixels under the map view (y 384 to 479), which the
// overview, the notice line and the status line share: the notice line on
// top, in its place whether or not a notice is up, and the status line's four
// lines under it, so that neither moves when the other comes or goes. With
// the overview shown (F2), its 12 rows come first, then the notice line and
// the status line's two most useful lines. Text is the editor's small font at
// twice its size, in the palette entry farthest from the background's colour.
#pragma once

#include <cstdint>

#include "edit/editor_state.h"

constexpr int32_t kBandTop = kViewHeight;
constexpr int32_t kBandTextScale = 2;
constexpr int32_t kBandLeft = 8;
// 16 pixels of text and 2 between lines.
constexpr int32_t kBandLinePitch = 18;
constexpr int32_t kNoticeLineTop = kBandTop + 4;
constexpr int32_t kStatusLineTop = kNoticeLineTop + kBandLinePitch;
constexpr int32_t kStatusLines = 4;

// The overview: a row of 3 pixels for each level row (y 386 to 421), inside
// 2 pixels kept for its frame above and below it (y 384, 385 and 422, 423).
constexpr int32_t kOverviewTop = kBandTop + 2;
constexpr int32_t kOverviewRowHeight = 3;
constexpr int32_t kOverviewBottom = kOverviewTop + kViewRows * kOverviewRowHeight;  // 422, exclusive
constexpr int32_t kOverviewNoticeTop = kOverviewBottom + 2;                         // 424
constexpr int32_t kOverviewStatusLines = 2;

// Where the notice line and the status line's first line stand now.
inline int32_t NoticeLineTop() { return editorState.overviewShown ? kOverviewNoticeTop : kNoticeLineTop; }
inline int32_t StatusLineTop() { return NoticeLineTop() + kBandLinePitch; }

// The palette entry farthest from the background's colour, so the text reads
// on whatever palette the tile sheet brings.
uint8_t BandTextColour();

// Draws one line of text at the band's left, its top at y, into the back
// buffer's pixels (pitch bytes a row); cut at the screen's edge.
void DrawBandLine(uint8_t* pixels, int32_t pitch, int32_t y, const char* text, uint8_t colour);
