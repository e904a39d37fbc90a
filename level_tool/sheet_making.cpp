#include "level_tool/sheet_making.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>

#include "device/bitmap_loading.h"

namespace {

constexpr uint32_t kPureRed = 0xFF0000;  // 0xRRGGBB
constexpr uint8_t kHalfAlpha = 128;

uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) { return uint32_t{red} << 16 | uint32_t{green} << 8 | blue; }

SheetColour Unpack(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

// The colour a drawing's pixel keeps on the sheet, or kKey for one that is
// transparent there.
constexpr uint32_t kKey = 0xFFFFFFFF;
uint32_t SheetRgbAt(const RgbaImage& drawing, size_t pixel) {
  const uint8_t* at = drawing.pixels.data() + pixel * 4;
  if (at[3] < kHalfAlpha) return kKey;
  uint32_t rgb = Pack(at[0], at[1], at[2]);
  return rgb == kPureRed ? Pack(kMovedRed.red, kMovedRed.green, kMovedRed.blue) : rgb;
}

int32_t Distance(uint32_t a, uint32_t b) {
  int32_t red = static_cast<int32_t>(a >> 16 & 0xFF) - static_cast<int32_t>(b >> 16 & 0xFF);
  int32_t green = static_cast<int32_t>(a >> 8 & 0xFF) - static_cast<int32_t>(b >> 8 & 0xFF);
  int32_t blue = static_cast<int32_t>(a & 0xFF) - static_cast<int32_t>(b & 0xFF);
  return red * red + green * green + blue * blue;
}

// The quantiser's library speaks only through its results.
void SilenceLeptonica(const char*) {}

// At most kSheetDrawingColours colours for the opaque pixels, by Leptonica's
// modified median cut: 6 significant bits a channel, every pixel counted,
// no dithering (a dithered tile would not join its neighbours), and no
// switch to grey for a greyish drawing. The pixels go to it packed into
// rows, the transparent ones left out, so that only the colours seen count.
// Empty when the library fails (it runs out of memory).
std::vector<uint32_t> ReduceColours(const std::vector<uint32_t>& opaque) {
  leptSetStderrHandler(SilenceLeptonica);
  setMsgSeverity(L_SEVERITY_NONE);
  const size_t count = opaque.size();
  const size_t width = std::min<size_t>(count, kSheetWidth);
  const size_t height = (count + width - 1) / width;
  std::vector<uint32_t> colours;
  PIX* pix = pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 32);
  if (pix == nullptr) return colours;
  l_uint32* data = pixGetData(pix);
  const l_int32 wordsPerLine = pixGetWpl(pix);
  for (size_t i = 0; i < width * height; ++i) {
    // The last row is filled up from the start, a few pixels counted twice.
    const uint32_t rgb = opaque[i % count];
    l_uint32 value = 0;
    composeRGBPixel(static_cast<l_int32>(rgb >> 16 & 0xFF), static_cast<l_int32>(rgb >> 8 & 0xFF),
                    static_cast<l_int32>(rgb & 0xFF), &value);
    data[(i / width) * static_cast<size_t>(wordsPerLine) + i % width] = value;
  }
  PIX* reduced = pixMedianCutQuantGeneral(pix, 0, 8, kSheetDrawingColours, 6, 1, 0);
  pixDestroy(&pix);
  PIXCMAP* map = reduced != nullptr ? pixGetColormap(reduced) : nullptr;
  if (map != nullptr) {
    for (l_int32 i = 0; i < pixcmapGetCount(map); ++i) {
      l_int32 red = 0, green = 0, blue = 0;
      pixcmapGetColor(map, i, &red, &green, &blue);
      uint32_t rgb = Pack(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
      colours.push_back(rgb == kPureRed ? Pack(kMovedRed.red, kMovedRed.green, kMovedRed.blue) : rgb);
    }
  }
  pixDestroy(&reduced);
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  return colours;
}

// The commonest opaque colour along the drawing's edges; false when every
// pixel there is transparent. A tie goes to the lowest (red, green, blue).
bool FindEdgeColour(const RgbaImage& drawing, uint32_t& colour) {
  std::vector<uint32_t> edge;
  for (uint32_t y = 0; y < drawing.height; ++y) {
    for (uint32_t x = 0; x < drawing.width; ++x) {
      if (y != 0 && y + 1 != drawing.height && x != 0 && x + 1 != drawing.width) x = drawing.width - 1;
      uint32_t rgb = SheetRgbAt(drawing, static_cast<size_t>(y) * drawing.width + x);
      if (rgb != kKey) edge.push_back(rgb);
    }
  }
  if (edge.empty()) return false;
  std::sort(edge.begin(), edge.end());
  size_t best = 0, bestRun = 0;
  for (size_t start = 0; start < edge.size();) {
    size_t end = start;
    while (end < edge.size() && edge[end] == edge[start]) ++end;
    if (end - start > bestRun) {
      bestRun = end - start;
      best = start;
    }
    start = end;
  }
  colour = edge[best];
  return true;
}

}  // namespace

std::string MakeSheet(const RgbaImage& drawing, const SheetColour* background, MadeSheet& sheet) {
  sheet = MadeSheet{};
  if (drawing.width > kSheetWidth || drawing.height > kSheetHeight ||
      drawing.pixels.size() != static_cast<size_t>(drawing.width) * drawing.height * 4) {
    return "the drawing is larger than a sheet";
  }
  const size_t pixelCount = static_cast<size_t>(drawing.width) * drawing.height;
  std::vector<uint32_t> opaque;
  opaque.reserve(pixelCount);
  for (size_t i = 0; i < pixelCount; ++i) {
    uint32_t rgb = SheetRgbAt(drawing, i);
    if (rgb == kKey) {
      ++sheet.transparentPixels;
      continue;
    }
    if (Pack(drawing.pixels[i * 4], drawing.pixels[i * 4 + 1], drawing.pixels[i * 4 + 2]) == kPureRed) {
      ++sheet.movedRedPixels;
    }
    opaque.push_back(rgb);
  }
  std::vector<uint32_t> distinct = opaque;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  sheet.drawingColours = static_cast<int64_t>(distinct.size());

  // Each distinct colour's entry, found again by binary search per pixel.
  std::vector<uint32_t> colours = distinct;
  std::vector<uint8_t> entryOf(distinct.size());
  if (distinct.size() > static_cast<size_t>(kSheetDrawingColours)) {
    sheet.reduced = true;
    colours = ReduceColours(opaque);
    if (colours.empty()) return "there is not enough memory to reduce its colours";
    for (size_t i = 0; i < distinct.size(); ++i) {
      size_t nearest = 0;
      int32_t nearestDistance = Distance(distinct[i], colours[0]);
      for (size_t entry = 1; entry < colours.size() && nearestDistance > 0; ++entry) {
        int32_t distance = Distance(distinct[i], colours[entry]);
        if (distance < nearestDistance) {
          nearest = entry;
          nearestDistance = distance;
        }
      }
      entryOf[i] = static_cast<uint8_t>(nearest);
    }
  } else {
    for (size_t i = 0; i < distinct.size(); ++i) entryOf[i] = static_cast<uint8_t>(i);
  }
  sheet.paletteColours = static_cast<int>(colours.size());

  for (int i = 0; i < 256; ++i) {
    if (i < sheet.paletteColours) {
      SheetColour colour = Unpack(colours[static_cast<size_t>(i)]);
      sheet.palette[i] = PALETTEENTRY{colour.red, colour.green, colour.blue, 0};
    } else {
      sheet.palette[i] = DefaultPaletteEntry(i);
    }
  }
  sheet.palette[kSheetKeyEntry] = PALETTEENTRY{255, 0, 0, 0};
  uint32_t edgeColour = 0;
  if (background != nullptr) {
    sheet.background = *background;
    sheet.backgroundSource = BackgroundSource::Given;
  } else if (FindEdgeColour(drawing, edgeColour)) {
    sheet.background = Unpack(edgeColour);
    sheet.backgroundSource = BackgroundSource::Edges;
  } else {
    const PALETTEENTRY fallback = DefaultPaletteEntry(kSheetBackgroundEntry);
    sheet.background = {fallback.peRed, fallback.peGreen, fallback.peBlue};
  }
  sheet.palette[kSheetBackgroundEntry] =
      PALETTEENTRY{sheet.background.red, sheet.background.green, sheet.background.blue, 0};

  sheet.pixels.assign(static_cast<size_t>(kSheetWidth) * kSheetHeight, static_cast<uint8_t>(kSheetKeyEntry));
  for (uint32_t y = 0; y < drawing.height; ++y) {
    uint8_t* row = sheet.pixels.data() + static_cast<size_t>(y) * kSheetWidth;
    for (uint32_t x = 0; x < drawing.width; ++x) {
      uint32_t rgb = SheetRgbAt(drawing, static_cast<size_t>(y) * drawing.width + x);
      if (rgb == kKey) continue;
      row[x] = entryOf[static_cast<size_t>(std::lower_bound(distinct.begin(), distinct.end(), rgb) - distinct.begin())];
    }
  }
  return "";
}
