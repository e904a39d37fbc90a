// A drawing made into a tile sheet the editor takes as it is: 640 x 480
// pixels of an 8-bit palette whose entry 254 is the transparent pure red and
// entry 255 the background. Pixels and colours only: reading the drawing and
// writing the sheet are the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_tool/png_reading.h"
#include "level_tool/sheet_colour.h"
#include "platform/ddraw.h"

constexpr int kSheetWidth = 640;
constexpr int kSheetHeight = 480;
// The palette: the drawing's colours from entry 0, at most this many of them,
// the default palette's entries after them, then the key and the background.
constexpr int kSheetDrawingColours = 254;
constexpr int kSheetKeyEntry = 254;
constexpr int kSheetBackgroundEntry = 255;

enum class BackgroundSource { Given, Edges, DefaultPalette };

struct MadeSheet {
  PALETTEENTRY palette[256] = {};
  std::vector<uint8_t> pixels;  // kSheetWidth x kSheetHeight palette entries, top row first
  // What became of the drawing, for the tool to say.
  int64_t transparentPixels = 0;  // alpha below half: the key
  int64_t movedRedPixels = 0;     // opaque pure red, which would have turned transparent
  int64_t drawingColours = 0;     // its distinct opaque colours, the moved red counted as moved
  int paletteColours = 0;         // the entries its opaque pixels use
  bool reduced = false;           // more colours than kSheetDrawingColours: some were merged
  SheetColour background = {};
  BackgroundSource backgroundSource = BackgroundSource::DefaultPalette;
};

// Where an opaque pure red pixel of the drawing goes: the nearest colour
// that is not the key.
constexpr SheetColour kMovedRed = {254, 0, 0};

// Makes the sheet from a drawing of at most kSheetWidth x kSheetHeight
// pixels (the caller refuses larger ones), placed at the top left; the rest
// of the sheet is the key. A pixel whose alpha is below half is the key.
// background: the colour of entry 255, or null for the commonest opaque
// colour along the drawing's edges (its outermost rows and columns), or
// without one the default palette's entry 255. More than
// kSheetDrawingColours colours are reduced by median cut (the quantiser of
// Leptonica), each pixel then taking the nearest colour left. Returns "" or
// why it can't be made.
std::string MakeSheet(const RgbaImage& drawing, const SheetColour* background, MadeSheet& sheet);
