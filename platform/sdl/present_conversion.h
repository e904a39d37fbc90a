// The present's conversion of the 8-bit screen through its palette into the
// pixels that the window shows: where the picture goes in the window, which
// parts of it changed since the last frame, and the scaled conversion of
// those parts straight into the window's own pixels.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

// Writes the 640 x 480 palette indices at pixels as opaque ARGB8888 values
// (0xFFRRGGBB) to target, whose rows lie pitch bytes apart.
void ConvertScreenToArgb(const uint8_t* pixels, const PALETTEENTRY* palette, void* target, int pitch);

// Where the picture lies in a drawable: scaled by a whole factor (scale >= 1)
// when one fits, otherwise shrunk to fit keeping its shape (scale 0), and
// centred either way.
struct PicturePlacement {
  int x;
  int y;
  int width;
  int height;
  int scale;
};

PicturePlacement PlacePicture(int drawableWidth, int drawableHeight);

// The picture pixel under a drawable pixel (outside the picture gives values
// outside 0..639 and 0..479, as the pointer is then off the picture).
void DrawableToPicture(const PicturePlacement& placement, int x, int y, int* pictureX, int* pictureY);

struct ScreenRect {
  int x;
  int y;
  int width;
  int height;
};

// The screen is compared in bands of this many rows; at most one rectangle
// comes from each band.
constexpr int kChangeBandRows = 16;
constexpr int kMaxChangedRects = kScreenHeight / kChangeBandRows;

// The rectangles of the screen where after differs from before, at most
// kMaxChangedRects; none when the two are the same.
int FindChangedRects(const uint8_t* before, const uint8_t* after, ScreenRect rects[kMaxChangedRects]);

// The window's pixels: bytesPerPixel 1 to 4, colours already in the
// window's own pixel format (one value for each palette index).
struct PixelTarget {
  uint8_t* pixels;
  int pitch;
  int width;
  int height;
  int bytesPerPixel;
};

// Converts the part source of the screen, scaled as placement says, into
// target and returns the rectangle of target it wrote. A shrunk picture is
// always converted whole.
ScreenRect ConvertScaled(const uint8_t* screen, const uint32_t colours[256], const PixelTarget& target,
                         const PicturePlacement& placement, const ScreenRect& source);
