// The palette reader on arbitrary bytes, as start-up calls it on "EX.BMP".
// Property: the palette is the default one overlaid with the file's bytes
// from its colour table on, with red and blue swapped in exactly the entries
// a trusted header counts.
#include <cstdint>
#include <cstring>

#include "device/bitmap_loading.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"
#include "tests/device/fake_backend.h"

namespace {

using fuzz::Require;

uint32_t Little32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// What the file must give, worked out from its bytes alone.
void ExpectedPalette(const uint8_t* data, size_t size, PALETTEENTRY (&expected)[256]) {
  for (int i = 0; i < 256; ++i) expected[i] = DefaultPaletteEntry(i);
  uint32_t infoSize = size >= 18 ? Little32(data + 14) : 0;
  bool knownSize = size >= 54 && (infoSize == 40 || infoSize == 108 || infoSize == 124);
  size_t table = knownSize ? 14 + infoSize : 54;
  bool complete = knownSize && size >= table;
  size_t tableBytes = size > table ? std::min<size_t>(size - table, sizeof expected) : 0;
  std::memcpy(expected, data + (tableBytes > 0 ? table : 0), tableBytes);
  if (!complete) return;
  uint16_t bitCount = static_cast<uint16_t>(data[28] | data[29] << 8);
  int64_t colorsUsed = static_cast<int32_t>(Little32(data + 46));
  int64_t count = bitCount > 8 ? 0 : colorsUsed != 0 ? colorsUsed : int64_t{1} << bitCount;
  count = std::min<int64_t>({count, 256, static_cast<int64_t>(tableBytes / 4)});
  for (int64_t i = 0; i < count; ++i) std::swap(expected[i].peRed, expected[i].peBlue);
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
  Require(palette != nullptr, "a palette comes back");
  PALETTEENTRY expected[256];
  ExpectedPalette(data, size, expected);
  Require(std::memcmp(palette->entries, expected, sizeof expected) == 0, "the palette matches the file");
  palette->Release();
  return 0;
}
