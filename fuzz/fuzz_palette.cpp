// The palette reader on arbitrary bytes, as start-up calls it on "EX.BMP".
// Property: for a file with a colour table, the palette is the default one
// with the entries a trusted header counts taken from the table, red and
// blue swapped (three-byte entries after a 12-byte header); every other
// entry stays default. For a trusted
// header of more than 8 bits a pixel, it is the decoded pixels' distinct
// colours with pure red and black, ascending, over the default; more than
// 256 of them are refused with a reason; a file that doesn't decode gives
// the default palette.
#include <cstdint>
#include <cstring>
#include <set>

#include "device/bitmap_loading.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"
#include "tests/device/fake_backend.h"

namespace {

using fuzz::Require;

uint32_t Little32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The colours of a file decoded on its own; false when there are more than 256.
bool ExpectedPixelColours(PALETTEENTRY (&expected)[256]) {
  HANDLE bitmap = LoadImageA(nullptr, "EX.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (bitmap == nullptr) return true;
  HDC memory = CreateCompatibleDC(nullptr);
  SelectObject(memory, ToGdiObject(static_cast<HBITMAP>(bitmap)));
  BITMAP info = {};
  GetObjectA(bitmap, 24, &info);
  std::set<uint32_t> colours = {0x000000, 0xFF0000};
  for (int y = 0; y < info.bmHeight; ++y) {
    for (int x = 0; x < info.bmWidth; ++x) {
      COLORREF c = GetPixel(memory, x, y);
      colours.insert(uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c));
    }
  }
  DeleteDC(memory);
  DeleteObject(static_cast<HGDIOBJ>(bitmap));
  if (colours.size() > 256) return false;
  int i = 0;
  for (uint32_t c : colours) {
    expected[i++] = {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
  }
  return true;
}

// What the file must give, worked out from its bytes alone; false when it
// must be refused.
bool ExpectedPalette(const uint8_t* data, size_t size, PALETTEENTRY (&expected)[256]) {
  for (int i = 0; i < 256; ++i) expected[i] = DefaultPaletteEntry(i);
  uint32_t infoSize = size >= 18 ? Little32(data + 14) : 0;
  if (infoSize == 12 && size >= 26) {
    // The 12-byte header: no colour count, three-byte entries after it.
    uint16_t coreBits = static_cast<uint16_t>(data[24] | data[25] << 8);
    if (coreBits > 8) return ExpectedPixelColours(expected);
    int64_t coreCount = std::min<int64_t>(int64_t{1} << coreBits, static_cast<int64_t>((size - 26) / 3));
    for (int64_t i = 0; i < coreCount; ++i) {
      const uint8_t* entry = data + 26 + 3 * i;
      expected[i] = {entry[2], entry[1], entry[0], 0};
    }
    return true;
  }
  bool knownSize = size >= 54 && (infoSize == 40 || infoSize == 108 || infoSize == 124);
  size_t table = knownSize ? 14 + infoSize : 54;
  bool complete = knownSize && size >= table;
  uint16_t bitCount = size >= 30 ? static_cast<uint16_t>(data[28] | data[29] << 8) : 0;
  if (complete && bitCount > 8) return ExpectedPixelColours(expected);
  if (!complete) return true;
  int64_t colorsUsed = static_cast<int32_t>(Little32(data + 46));
  int64_t count = colorsUsed != 0 ? colorsUsed : int64_t{1} << bitCount;
  count = std::min<int64_t>({count, 256, static_cast<int64_t>((size - table) / 4)});
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + table + 4 * i;
    expected[i] = {entry[2], entry[1], entry[0], entry[3]};
  }
  return true;
}

FakeBackend backend;
IDirectDraw4* directDraw = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  UsePlatformBackend(&backend);
  IDirectDraw* first = nullptr;
  Require(DirectDrawCreate(nullptr, &first, nullptr) == DD_OK, "DirectDrawCreate");
  Require(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)) == DD_OK, "IDirectDraw4");
  first->Release();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile("EX.BMP", data, size);
  IDirectDrawPalette* palette = LoadBitmapPalette(directDraw, "EX.BMP");
  PALETTEENTRY expected[256];
  if (!ExpectedPalette(data, size, expected)) {
    Require(palette == nullptr, "more than 256 colours are refused");
    Require(std::strlen(LastBitmapProblem()) > 0, "the refusal says why");
    return 0;
  }
  Require(palette != nullptr, "a palette comes back");
  Require(*LastBitmapProblem() == '\0', "no refusal");
  Require(std::memcmp(palette->entries, expected, sizeof expected) == 0, "the palette matches the file");
  palette->Release();
  return 0;
}
