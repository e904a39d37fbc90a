/*
 * Turns a frame of palette indices into window pixels through a table of 256 colours, and works
 * out how little of it has to be redone. PlacePicture fits the picture into a drawable. The
 * placement it returns steers ConvertScaled, which writes the pixels, and DrawableToPicture, which
 * maps a position back. FindChangedRects compares two frames and yields rectangles in screen
 * coordinates, the form ConvertScaled takes as its source. ConvertScreenToArgb stands apart: it
 * builds its own colours and writes the whole screen unscaled. No state is kept between calls, so
 * the caller holds the earlier frame and the placement.
 */
#include "platform/sdl/present_conversion.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr size_t kScreenBytes = size_t{kScreenWidth} * kScreenHeight;

// Eight pixels a step: their indices in one load, then eight lookups that do
// not wait on each other, so the processor overlaps them.
void ConvertRow(const uint8_t* source, const uint32_t* colours, uint8_t* target) {
  for (int x = 0; x < kScreenWidth; x += 8) {
    uint64_t indices;
    std::memcpy(&indices, source + x, sizeof indices);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      // Pixel i must come out in memory order: for i = 2 that is a shift of 16 on a little-endian
      // machine and of 40 on a big-endian one.
      int shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
      uint32_t colour = colours[(indices >> shift) & 0xFF];
      std::memcpy(target + static_cast<size_t>(x + i) * 4, &colour, sizeof colour);
    }
  }
}

// Stores the low Bytes bytes of a pixel value in the machine's order, as
// SDL keeps pixels of that size.
template <int Bytes>
void StorePixel(uint8_t* at, uint32_t value) {
  if constexpr (Bytes == 4) {
    std::memcpy(at, &value, 4);
  } else if constexpr (Bytes == 1) {
    *at = static_cast<uint8_t>(value);
  } else if constexpr (Bytes == 2) {
    // Narrowed before the copy, so that the low half is what gets stored on a big-endian machine
    // too.
    uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(at, &half, 2);
  } else {
    // There is no three-byte integer to copy, so the bytes are placed one by one: 0x112233 is
    // stored as 33 22 11 here and as 11 22 33 in the other branch.
    if constexpr (std::endian::native == std::endian::little) {
      at[0] = static_cast<uint8_t>(value);
      at[1] = static_cast<uint8_t>(value >> 8);
      at[2] = static_cast<uint8_t>(value >> 16);
    } else {
      at[0] = static_cast<uint8_t>(value >> 16);
      at[1] = static_cast<uint8_t>(value >> 8);
      at[2] = static_cast<uint8_t>(value);
    }
  }
}

// A whole scale: each source row is converted once, every pixel written scale
// times side by side, and the row then copied to the scale - 1 rows below.
template <int Bytes>
void ConvertWholeScale(const uint8_t* screen, const uint32_t* colours, const PixelTarget& target,
                       const PicturePlacement& placement, const ScreenRect& source) {
  int scale = placement.scale;
  // Covers only the source part's width, so copying rows down leaves the pixels on either side
  // alone.
  size_t rowBytes = static_cast<size_t>(source.width) * static_cast<size_t>(scale) * Bytes;
  for (int y = source.y; y < source.y + source.height; ++y) {
    const uint8_t* from = screen + static_cast<size_t>(y) * kScreenWidth + source.x;
    // With scale 2 and the picture placed at (10, 20), source pixel (8, 16) starts at target
    // column 10 + 16 = 26, row 20 + 32 = 52.
    uint8_t* first = target.pixels + static_cast<size_t>(placement.y + y * scale) * static_cast<size_t>(target.pitch) +
                     static_cast<size_t>(placement.x + source.x * scale) * Bytes;
    uint8_t* to = first;
    if (scale == 1) {
      for (int x = 0; x < source.width; ++x, to += Bytes) StorePixel<Bytes>(to, colours[from[x]]);
    } else {
      for (int x = 0; x < source.width; ++x) {
        uint32_t colour = colours[from[x]];
        for (int i = 0; i < scale; ++i, to += Bytes) StorePixel<Bytes>(to, colour);
      }
    }
    for (int i = 1; i < scale; ++i) std::memcpy(first + static_cast<size_t>(i) * target.pitch, first, rowBytes);
  }
}

// A shrunk picture: each target pixel takes the source pixel under its centre.
template <int Bytes>
void ConvertShrunk(const uint8_t* screen, const uint32_t* colours, const PixelTarget& target,
                   const PicturePlacement& placement) {
  for (int y = 0; y < placement.height; ++y) {
    // Doubling keeps the half pixel of the centre in whole numbers: at height 240, row 0 reads
    // source row 480 / 480 = 1 and row 239 reads 479. The factor 2 * y + 1 stays below 2 * height,
    // so the result never reaches kScreenHeight.
    int sourceY = (2 * y + 1) * kScreenHeight / (2 * placement.height);
    const uint8_t* from = screen + static_cast<size_t>(sourceY) * kScreenWidth;
    uint8_t* to = target.pixels + static_cast<size_t>(placement.y + y) * static_cast<size_t>(target.pitch) +
                  static_cast<size_t>(placement.x) * Bytes;
    for (int x = 0; x < placement.width; ++x, to += Bytes) {
      StorePixel<Bytes>(to, colours[from[(2 * x + 1) * kScreenWidth / (2 * placement.width)]]);
    }
  }
}

template <int Bytes>
ScreenRect ConvertScaledAs(const uint8_t* screen, const uint32_t* colours, const PixelTarget& target,
                           const PicturePlacement& placement, const ScreenRect& source) {
  // Scale 0 marks a shrunk picture. source is not used then, and the returned rectangle covers the
  // whole picture, however small the change was.
  if (placement.scale == 0) {
    ConvertShrunk<Bytes>(screen, colours, target, placement);
    return {placement.x, placement.y, placement.width, placement.height};
  }
  ConvertWholeScale<Bytes>(screen, colours, target, placement, source);
  int scale = placement.scale;
  return {placement.x + source.x * scale, placement.y + source.y * scale, source.width * scale, source.height * scale};
}

// The first and one past the last column where two rows differ, compared
// eight bytes at a time; first == last when they are the same.
void ChangedColumns(const uint8_t* before, const uint8_t* after, int* first, int* last) {
  *first = *last = 0;
  // The two scans below have no bound of their own: they stop only because this test has shown
  // that a difference exists.
  if (std::memcmp(before, after, kScreenWidth) == 0) return;
  // Both results are multiples of 8: a single change in column 13 gives first 8 and last 16.
  int x = 0;
  while (std::memcmp(before + x, after + x, 8) == 0) x += 8;
  int end = kScreenWidth;
  while (std::memcmp(before + end - 8, after + end - 8, 8) == 0) end -= 8;
  *first = x;
  *last = end;
}

}  // namespace

void ConvertScreenToArgb(const uint8_t* pixels, const PALETTEENTRY* palette, void* target, int pitch) {
  static_assert(kScreenWidth % 8 == 0, "rows convert eight pixels a step");
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    // Red 0x12, green 0x34 and blue 0x56 give 0xFF123456; the entry's flags are ignored.
    colours[i] = 0xFF000000u | (uint32_t{palette[i].peRed} << 16) | (uint32_t{palette[i].peGreen} << 8) |
                 uint32_t{palette[i].peBlue};
  }
  uint8_t* row = static_cast<uint8_t*>(target);
  for (int y = 0; y < kScreenHeight; ++y) {
    ConvertRow(pixels + static_cast<size_t>(y) * kScreenWidth, colours, row);
    row += pitch;
  }
}

PicturePlacement PlacePicture(int drawableWidth, int drawableHeight) {
  // At least one pixel each way, so that an empty drawable never leads to a placement of width or
  // height 0, by which other functions divide.
  int width = std::max(drawableWidth, 1);
  int height = std::max(drawableHeight, 1);
  // The tighter direction decides: 1920 x 1080 gives min(3, 2) = 2, a picture of 1280 x 960 at
  // (320, 60). A result of 0 means that not even the full size fits, and placement.scale then
  // keeps its initial 0.
  int scale = std::min(width / kScreenWidth, height / kScreenHeight);
  PicturePlacement placement{};
  if (scale >= 1) {
    placement.scale = scale;
    placement.width = kScreenWidth * scale;
    placement.height = kScreenHeight * scale;
  } else if (static_cast<int64_t>(width) * kScreenHeight <= static_cast<int64_t>(height) * kScreenWidth) {
    // Width is the limit: 600 x 1000 gives 600 x 450. The minimum of 1 below matters for slivers,
    // where a width of 1 would otherwise give height 0.
    placement.width = width;
    placement.height = std::max(1, static_cast<int>(static_cast<int64_t>(width) * kScreenHeight / kScreenWidth));
  } else {
    // Height is the limit: 1000 x 300 gives 400 x 300.
    placement.height = height;
    placement.width = std::max(1, static_cast<int>(static_cast<int64_t>(height) * kScreenWidth / kScreenHeight));
  }
  // An odd pixel left over goes to the right or the bottom.
  placement.x = (width - placement.width) / 2;
  placement.y = (height - placement.height) / 2;
  return placement;
}

// Undoes the placement for a shrunk or an enlarged picture alike. With a width of 1280 at x = 320,
// columns 320 and 321 give 0 and column 319 gives -1; plain division would give 0 there and count
// it as on the picture.
void DrawableToPicture(const PicturePlacement& placement, int x, int y, int* pictureX, int* pictureY) {
  // Rounded down also left of and above the picture.
  auto floorDivide = [](int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); };
  *pictureX = floorDivide(static_cast<int64_t>(x - placement.x) * kScreenWidth, placement.width);
  *pictureY = floorDivide(static_cast<int64_t>(y - placement.y) * kScreenHeight, placement.height);
}

int FindChangedRects(const uint8_t* before, const uint8_t* after, ScreenRect rects[kMaxChangedRects]) {
  static_assert(kScreenHeight % kChangeBandRows == 0 && kScreenWidth % 8 == 0, "bands and steps tile the screen");
  // Most frames equal the last one: one pass over the whole screen says so.
  if (std::memcmp(before, after, kScreenBytes) == 0) return 0;
  int count = 0;
  for (int band = 0; band < kScreenHeight; band += kChangeBandRows) {
    // Starts as an empty span that the first changed row replaces; top stays -1 while the band has
    // no change.
    int left = kScreenWidth;
    int right = 0;
    int top = -1;
    int bottom = 0;
    for (int y = band; y < band + kChangeBandRows; ++y) {
      size_t offset = static_cast<size_t>(y) * kScreenWidth;
      int first = 0;
      int last = 0;
      ChangedColumns(before + offset, after + offset, &first, &last);
      if (first == last) continue;
      if (top < 0) top = y;
      bottom = y + 1;
      left = std::min(left, first);
      right = std::max(right, last);
    }
    if (top < 0) continue;
    ScreenRect rect{left, top, right - left, bottom - top};
    // A change that runs on from the band above joins its rectangle when
    // that costs no more than two rectangles would.
    if (count > 0) {
      ScreenRect& previous = rects[count - 1];
      // True only if the earlier change reaches the last row of its band and this one starts on
      // the first row of the next.
      if (previous.y + previous.height == rect.y) {
        int joinedLeft = std::min(previous.x, rect.x);
        int joinedRight = std::max(previous.x + previous.width, rect.x + rect.width);
        int64_t joinedArea = static_cast<int64_t>(joinedRight - joinedLeft) * (rect.y + rect.height - previous.y);
        int64_t separateArea =
            static_cast<int64_t>(previous.width) * previous.height + static_cast<int64_t>(rect.width) * rect.height;
        // The allowance is 1024 pixels. Spans 100..140 and 108..148 in two full bands join, as 48
        // * 32 = 1536 is within 1280 + 1024; two 8-wide spans 600 columns apart stay separate.
        if (joinedArea <= separateArea + 64 * kChangeBandRows) {
          // The count stays as it is and the grown rectangle remains the last one, so the next
          // band can join it in turn.
          previous = {joinedLeft, previous.y, joinedRight - joinedLeft, rect.y + rect.height - previous.y};
          continue;
        }
      }
    }
    // Each band adds one rectangle at most, so the index stays within kMaxChangedRects.
    rects[count++] = rect;
  }
  return count;
}

ScreenRect ConvertScaled(const uint8_t* screen, const uint32_t colours[256], const PixelTarget& target,
                         const PicturePlacement& placement, const ScreenRect& source) {
  // The pixel size is settled once here, which leaves no test of it in the loops over pixels.
  // Nothing is clipped further down: source must lie within the screen, and the placement must fit
  // the target.
  switch (target.bytesPerPixel) {
    case 1:
      return ConvertScaledAs<1>(screen, colours, target, placement, source);
    case 2:
      return ConvertScaledAs<2>(screen, colours, target, placement, source);
    case 3:
      return ConvertScaledAs<3>(screen, colours, target, placement, source);
    default:
      return ConvertScaledAs<4>(screen, colours, target, placement, source);
  }
}
