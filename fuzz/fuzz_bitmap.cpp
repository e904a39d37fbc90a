// Bitmap loading as start-up does it: the header check, the BMP decoder, and
// the stretch with colour conversion into an 8-bit surface. The first input
// byte picks the surface size and the key colour, the rest is the file.
// Properties: a surface comes back exactly when the file gives a bitmap, and
// then every surface pixel is the nearest palette index of the bitmap pixel
// it is scaled from, except that the key colour's index goes to the key
// colour alone: any other colour takes its nearest other index. A file that
// gives no bitmap is refused in the kit's words.
#include <cstdint>
#include <cstring>

#include "device/bitmap_loading.h"
#include "device/graphics_device.h"
#include "fuzz/fuzz_common.h"
#include "platform/platform.h"
#include "tests/device/fake_backend.h"

namespace {

using fuzz::Require;

struct Size {
  int width, height;
};

// The editor images, a tile, a single pixel and a size that divides nothing.
constexpr Size kSurfaceSizes[] = {{110, 32}, {32, 32}, {1, 1}, {19, 7}};
constexpr size_t kSizeCount = sizeof kSurfaceSizes / sizeof kSurfaceSizes[0];
// The editor's two keys, and one that lies between palette entries.
constexpr COLORREF kKeyColours[] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(30, 40, 50)};

FakeBackend backend;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  UsePlatformBackend(&backend);
  const char* text = nullptr;
  Require(InitDisplay(nullptr, &text) == DD_OK, "the display can be set up");
  // A palette of many distinct colours, so that the conversion shows.
  PALETTEENTRY entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = DefaultPaletteEntry(i);
  IDirectDrawPalette* palette = nullptr;
  Require(graphicsDevice.directDraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr) == DD_OK, "a palette");
  AttachPalette(palette);
  graphicsDevice.displayPalette = palette;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Size target = kSurfaceSizes[data[0] % kSizeCount];
  COLORREF key = kKeyColours[data[0] / kSizeCount % (sizeof kKeyColours / sizeof kKeyColours[0])];
  BYTE keyIndex = NearestPaletteIndex(GetRValue(key), GetGValue(key), GetBValue(key));
  fuzz::WriteFile("IMAGE.BMP", data + 1, size - 1);

  HANDLE bitmap = LoadImageA(nullptr, "IMAGE.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  BITMAP info = {};
  HDC memory = nullptr;
  if (bitmap != nullptr) {
    Require(GetObjectA(bitmap, 24, &info) == 24, "the bitmap describes itself");
    Require(info.bmWidth >= 1 && info.bmWidth <= kMaxBitmapSide, "bitmap width within the limit");
    Require(info.bmHeight >= 1 && info.bmHeight <= kMaxBitmapSide, "bitmap height within the limit");
    memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, ToGdiObject(static_cast<HBITMAP>(bitmap)));
  }

  if (bitmap == nullptr) {
    // Said in the kit's words, never the decoder's.
    for (const char* words : {"datastream", "A BMP image", "pixel format", "bad dimensions", "not supported"}) {
      Require(std::strstr(LastImageLoadProblem(), words) == nullptr, "no decoder text reaches a refusal");
    }
  }

  IDirectDrawSurface4* surface = LoadBitmapSurface("IMAGE.BMP", target.width, target.height, key);
  Require((surface != nullptr) == (bitmap != nullptr), "a surface exactly when there is a bitmap");
  if (surface != nullptr) {
    Require(surface->width == target.width && surface->height == target.height, "the surface keeps its size");
    for (int y = 0; y < target.height; ++y) {
      for (int x = 0; x < target.width; ++x) {
        COLORREF colour = GetPixel(memory, x * info.bmWidth / target.width, y * info.bmHeight / target.height);
        Require(colour != CLR_INVALID, "the source pixel exists");
        BYTE index = NearestPaletteIndex(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        if (index == keyIndex && colour != key) {
          index = NearestPaletteIndexOtherThan(GetRValue(colour), GetGValue(colour), GetBValue(colour), keyIndex);
          Require(index != keyIndex, "only the key colour takes the key's index");
        }
        Require(surface->pixels[y * target.width + x] == index, "each pixel is its source's nearest colour");
      }
    }
    surface->Release();
  }
  if (bitmap != nullptr) {
    DeleteDC(memory);
    DeleteObject(static_cast<HGDIOBJ>(bitmap));
  }
  return 0;
}
