// The editor's own small bitmap font: printable ASCII in cells of 5 x 8
// pixels (capitals 7 high, one row below for descenders), drawn by hand in
// small_font.cpp. Nothing is read at run time.
#pragma once

#include <cstdint>

constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 8;

// The glyph's row (0 at the top), bit 4 its leftmost pixel. A byte outside
// printable ASCII shows as '?'.
uint8_t GlyphRow(char c, int32_t row);

// Draws text into 8-bit pixels (pitch bytes a row) with its top-left corner
// at (x, y), each font pixel `scale` x `scale`, one font pixel between glyphs;
// only the glyphs' pixels are written, and nothing past `right` or `bottom`.
// Returns the x after the last glyph.
int32_t DrawText(uint8_t* pixels, int32_t pitch, int32_t right, int32_t bottom, int32_t x, int32_t y, const char* text,
                 uint8_t colour, int32_t scale);
