// The sheet command's reading of a drawing (a PNG through libpng, a BMP
// through the editor's decoder), the making of the sheet and its writing.
// Input: the drawing file's bytes. Properties: a drawing is read or refused
// with a reason in the kit's words, never the library's; a sheet made from
// it is 640 x 480 of entries that exist, the key pure red at 254, each
// opaque pixel of a drawing of few colours in its own colour and each
// transparent one the key; the written file is what the editor reads back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/bitmap_loading.h"
#include "fuzz/fuzz_common.h"
#include "level_tool/sheet_files.h"
#include "level_tool/sheet_making.h"

namespace {

using fuzz::Require;

bool SamePalette(const PALETTEENTRY (&a)[256], const PALETTEENTRY (&b)[256]) {
  for (int i = 0; i < 256; ++i) {
    if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ClearFolder();
  fuzz::WriteFile("drawing", data, size);
  RgbaImage drawing;
  std::string refusal = ReadDrawing("drawing", drawing);
  if (!refusal.empty()) {
    Require(refusal.starts_with("drawing"), "a refusal names the drawing");
    for (const char* words : {"IDAT", "IHDR", "CRC error", "zlib", "datastream", "A BMP image", "pixel format"}) {
      Require(refusal.find(words) == std::string::npos, "no library text reaches a refusal");
    }
    return 0;
  }
  Require(drawing.width >= 1 && drawing.width <= kSheetWidth && drawing.height >= 1 && drawing.height <= kSheetHeight,
          "a drawing read fits a sheet");
  Require(drawing.pixels.size() == static_cast<size_t>(drawing.width) * drawing.height * 4, "every pixel is read");

  MadeSheet sheet;
  Require(MakeSheet(drawing, nullptr, sheet).empty(), "a drawing that was read makes a sheet");
  Require(sheet.pixels.size() == static_cast<size_t>(kSheetWidth) * kSheetHeight, "the sheet is 640 x 480");
  Require(sheet.palette[kSheetKeyEntry].peRed == 255 && sheet.palette[kSheetKeyEntry].peGreen == 0 &&
              sheet.palette[kSheetKeyEntry].peBlue == 0,
          "the key is pure red");
  Require(sheet.paletteColours <= kSheetDrawingColours, "at most 254 colours besides the key and the background");
  Require(sheet.reduced == (sheet.drawingColours > kSheetDrawingColours), "only a drawing of many colours is reduced");
  for (uint32_t y = 0; y < kSheetHeight; ++y) {
    for (uint32_t x = 0; x < kSheetWidth; ++x) {
      const uint8_t entry = sheet.pixels[static_cast<size_t>(y) * kSheetWidth + x];
      Require(entry == kSheetKeyEntry || entry < sheet.paletteColours,
              "each pixel is a colour of the drawing or the key");
      if (x >= drawing.width || y >= drawing.height) {
        Require(entry == kSheetKeyEntry, "past the drawing the sheet is transparent");
        continue;
      }
      const uint8_t* p = drawing.pixels.data() + (static_cast<size_t>(y) * drawing.width + x) * 4;
      Require((entry == kSheetKeyEntry) == (p[3] < 128), "exactly the transparent pixels are the key");
      if (entry == kSheetKeyEntry || sheet.reduced) continue;
      const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
      const PALETTEENTRY& colour = sheet.palette[entry];
      Require(colour.peRed == (red ? kMovedRed.red : p[0]) && colour.peGreen == p[1] && colour.peBlue == p[2],
              "a drawing of few colours keeps each of them");
    }
  }

  Require(WriteSheet("EX.BMP", sheet).empty(), "the sheet can be written");
  PALETTEENTRY read[256];
  Require(ReadBitmapPalette("EX.BMP", read) == DD_OK && SamePalette(read, sheet.palette),
          "the editor reads the sheet's palette back");
  return 0;
}
