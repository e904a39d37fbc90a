/*
 * Builds small BMP files in memory, writes them to temporary paths, loads them through LoadImageA
 * and checks either the reason given for a refusal or the palette indices a copy leaves on an
 * off-screen surface. MakeBmp, WriteFile and LoadFile give the bitmap; UsePalette and MakeSurface
 * prepare the target, CopyToSurface stretches onto it and At reads a pixel back. The palette must
 * be set before a copy, since the expected bytes are indices into it. TearDown releases the last
 * surface, but a test deletes the bitmaps it loads. Single pixels and the old file calls come
 * last.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "tests/platform/fake_backend.h"
#include "tests/platform/temp_files.h"

namespace {

// Writes the low size bytes of value, lowest first, as BMP fields are stored: 0x474E5089 becomes
// 89 50 4E 47. The vector is not grown, so at + size must lie within it.
void Put(std::vector<uint8_t>* bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An uncompressed BMP with a 40-byte header. colour(x, y) gives 0x00RRGGBB;
// 8-bit files index a table of the colours in order of first use.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, uint32_t (*colour)(int x, int y), bool topDown = false) {
  // Stays empty for 24-bit files, so their pixels start right after the headers. Quadrants fills
  // it with red, green, blue and white, as indices 0 to 3.
  std::vector<uint32_t> table;
  if (bits == 8) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t c = colour(x, y);
        bool known = false;
        for (uint32_t t : table) known |= t == c;
        if (!known) table.push_back(c);
      }
    }
  }
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are stored
  // in 16.
  size_t rowBytes = (static_cast<size_t>(width) * bits / 8 + 3) / 4 * 4;
  // 14 bytes of file header and 40 of information header, then four bytes a colour: a table of 4
  // puts the pixels at 70.
  size_t offset = 54 + table.size() * 4;
  std::vector<uint8_t> bytes(offset + rowBytes * height);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put(&bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
  Put(&bytes, 10, static_cast<uint32_t>(offset), 4);
  Put(&bytes, 14, 40, 4);
  Put(&bytes, 18, static_cast<uint32_t>(width), 4);
  // A negative height marks rows stored from the top down.
  Put(&bytes, 22, static_cast<uint32_t>(topDown ? -height : height), 4);
  Put(&bytes, 26, 1, 2);
  Put(&bytes, 28, static_cast<uint32_t>(bits), 2);
  Put(&bytes, 46, static_cast<uint32_t>(table.size()), 4);
  for (size_t i = 0; i < table.size(); ++i) Put(&bytes, 54 + i * 4, table[i], 4);
  for (int row = 0; row < height; ++row) {
    // Bottom-up files begin with the picture's last row: at height 2, row 0 holds y = 1.
    int y = topDown ? row : height - 1 - row;
    uint8_t* at = bytes.data() + offset + row * rowBytes;
    for (int x = 0; x < width; ++x) {
      uint32_t c = colour(x, y);
      if (bits == 8) {
        // The search has no bound: it ends because the first pass entered every colour, so colour
        // must give the same answer both times. More than 256 colours would not fit the index
        // byte.
        size_t index = 0;
        while (table[index] != c) ++index;
        at[x] = static_cast<uint8_t>(index);
      } else {
        at[x * 3] = static_cast<uint8_t>(c);
        at[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
        at[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }
  return bytes;
}

// Opening with "wb" empties an earlier file of that name, so a shorter case never keeps the tail
// of a longer one.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = TempPath(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  // An empty vector's data() may be null, which fwrite must not be given.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// Sizes of 0 without LR_DEFAULTSIZE keep the file's own dimensions. The caller must delete the
// bitmap; after a null result LastImageLoadProblem tells the reason.
HBITMAP LoadFile(const std::string& path) {
  return static_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// For a picture of 4 x 2, two pixels of each colour: (3, 1) gives 1 + 2 = 3, white.
uint32_t Quadrants(int x, int y) {
  static const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  return colours[(x >= 2) + 2 * (y >= 1)];
}

uint32_t RedIsX(int x, int) { return static_cast<uint32_t>(x) << 16; }
uint32_t GreenIsY(int, int y) { return static_cast<uint32_t>(y) << 8; }

// An off-screen surface on a display whose palette is given, for the copies.
class BitmapTest : public testing::Test {
 protected:
  void SetUp() override {
    UsePlatformBackend(&backend);
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)), S_OK);
    // QueryInterface gave directDraw a reference of its own, so the first interface can go.
    first->Release();
    directDraw->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    DDSURFACEDESC2 desc{kSurfaceDescSize, DDSD_CAPS | DDSD_BACKBUFFERCOUNT, 0, 0, 0, 2, nullptr, {}, {}};
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    ASSERT_EQ(directDraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
  }

  void TearDown() override {
    // Null in tests that make no surface. All releases must come before the count of live objects,
    // and the backend stays in place until that is taken.
    if (surface != nullptr) surface->Release();
    primary->Release();
    directDraw->Release();
    EXPECT_EQ(LivePlatformObjects(), 0);
    UsePlatformBackend(nullptr);
  }

  void UsePalette(PALETTEENTRY (*entry)(int index)) {
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = entry(i);
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(directDraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
    primary->SetPalette(palette);
    // The primary keeps its own reference to the palette, so this one must be dropped or the
    // palette would outlive the test.
    palette->Release();
  }

  // Overwrites the surface pointer without releasing it: a test that wants a second surface must
  // release the first itself. The descriptor takes height before width.
  void MakeSurface(int width, int height) {
    DDSURFACEDESC2 desc{kSurfaceDescSize,
                        DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
                        static_cast<DWORD>(height),
                        static_cast<DWORD>(width),
                        0,
                        0,
                        nullptr,
                        {},
                        {}};
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    ASSERT_EQ(directDraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
  }

  // The loaders' copy: the whole bitmap stretched over the whole surface.
  void CopyToSurface(HBITMAP bitmap) {
    HDC memory = CreateCompatibleDC(nullptr);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(memory, nullptr);
    SelectObject(memory, ToGdiObject(bitmap));
    BITMAP description{};
    GetObjectA(bitmap, 24, &description);
    HDC target = nullptr;
    ASSERT_EQ(surface->GetDC(&target), DD_OK);
    EXPECT_TRUE(StretchBlt(target, 0, 0, surface->width, surface->height, memory, 0, 0, description.bmWidth,
                           description.bmHeight, SRCCOPY));
    surface->ReleaseDC(target);
    // The bitmap is still selected here, and GDI does not delete a selected bitmap, so the DC has
    // to go before the caller's DeleteObject.
    DeleteDC(memory);
  }

  // One byte a pixel, rows following each other without padding. Neither coordinate is checked.
  uint8_t At(int x, int y) const { return surface->pixels[y * surface->width + x]; }

  FakeBackend backend;
  IDirectDraw4* directDraw = nullptr;
  IDirectDrawSurface4* primary = nullptr;
  IDirectDrawSurface4* surface = nullptr;
};

// The colours of Quadrants sit at 1 to 4, one past their indices in an 8-bit file's table, so a
// copy that passed file indices through unmatched would show.
PALETTEENTRY FourColours(int index) {
  static const PALETTEENTRY entries[] = {
      {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
  return index < 5 ? entries[index] : PALETTEENTRY{90, 90, 90, 0};
}
PALETTEENTRY RedRamp(int index) { return PALETTEENTRY{static_cast<BYTE>(index), 0, 0, 0}; }
PALETTEENTRY GreenRamp(int index) { return PALETTEENTRY{0, static_cast<BYTE>(index), 0, 0}; }

TEST_F(BitmapTest, HeadersOutsideTheLimitsAreRefused) {
  std::vector<uint8_t> good = MakeBmp(4, 2, 24, Quadrants);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    size_t keep;      // bytes of the file kept
    const char* why;  // LastImageLoadProblem
  };
  // With keep at 0, value replaces four bytes at an offset: 14 is the information header's size,
  // 18 the width, 22 the height, 28 the depth, and 0 the file's opening bytes. The good file has
  // 78 bytes, so keeping 60 leaves 6 of its 24 pixel bytes.
  const Case cases[] = {
      {"huge width", 18, 100000, 0, "it is 100000 x 2 pixels; at most 4096 a side can be loaded"},
      {"width just past the limit", 18, 4097, 0, "it is 4097 x 2 pixels; at most 4096 a side can be loaded"},
      {"zero width", 18, 0, 0, "its header gives a size of 0 x 2 pixels"},
      {"negative width", 18, static_cast<uint32_t>(-4), 0, "its header gives a size of -4 x 2 pixels"},
      {"huge negative height", 22, static_cast<uint32_t>(-100000), 0,
       "it is 4 x 100000 pixels; at most 4096 a side can be loaded"},
      {"most negative height", 22, 0x80000000u, 0, "it is 4 x 2147483648 pixels; at most 4096 a side can be loaded"},
      {"zero height", 22, 0, 0, "its header gives a size of 4 x 0 pixels"},
      {"header ends before its fields", 0, 0, 30, "it ends inside its header"},
      {"file header only", 0, 0, 14, "it ends inside its header"},
      {"information header longer than the file", 14, 4000, 0, "it ends inside its header"},
      {"information header too short", 14, 11, 0, "its header is damaged"},
      {"information header of an OS/2 kind", 14, 16, 0, "its header is of an unknown kind (16 bytes)"},
      {"fewer pixel bytes than claimed", 0, 0, 60, "it holds fewer bytes than its header claims"},
      {"a PNG", 0, 0x474E5089, 0, "not a BMP file (it is a PNG image)"},
      {"a JPEG", 0, 0xE0FFD8FF, 0, "not a BMP file (it is a JPEG image)"},
      {"an unknown kind", 0, 0x20202020, 0, "not a BMP file"},
      {"a depth that is no BMP depth", 28, 7, 0, "it has 7 bits a pixel; 1, 4, 8, 16, 24 or 32 can be read"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.keep != 0) {
      bytes.resize(c.keep);
    } else {
      Put(&bytes, c.at, c.value, 4);
    }
    EXPECT_EQ(LoadFile(WriteFile("refused.bmp", bytes)), nullptr) << c.what;
    // rfind from position 0 asks whether the message starts with why; it may go on after that. The
    // row expecting just "not a BMP file" would therefore also accept the PNG wording.
    EXPECT_EQ(std::string(LastImageLoadProblem()).rfind(c.why, 0), 0u) << c.what << ": " << LastImageLoadProblem();
  }
  // What passes the checks and still fails in the decoder is said in the
  // kit's words, never the decoder's.
  std::vector<uint8_t> outsideTable = MakeBmp(4, 2, 8, Quadrants);
  outsideTable[54 + 4 * 4] = 9;  // the first pixel, of a table of 4
  EXPECT_EQ(LoadFile(WriteFile("outside.bmp", outsideTable)), nullptr);
  EXPECT_STREQ(LastImageLoadProblem(), "a pixel gives a colour its colour table does not hold");
  EXPECT_EQ(LoadFile(testing::TempDir() + "no-such-file.bmp"), nullptr);
  EXPECT_STREQ(LastImageLoadProblem(), "no such file");
  EXPECT_EQ(LoadFile(WriteFile("empty.bmp", {})), nullptr);
  EXPECT_STREQ(LastImageLoadProblem(), "not a BMP file (it is empty)");
  EXPECT_EQ(LoadFile(testing::TempDir()), nullptr);
  EXPECT_STREQ(LastImageLoadProblem(), "cannot be read (Is a directory)");
  // The unpatched file must load, which shows that the patches caused the refusals, and a success
  // must clear the previous message.
  HBITMAP loaded = LoadFile(WriteFile("good.bmp", good));
  EXPECT_NE(loaded, nullptr);
  EXPECT_STREQ(LastImageLoadProblem(), "");
  DeleteObject(ToGdiObject(loaded));
}

// Without LR_LOADFROMFILE the path is a resource name, so the load must fail although the file
// exists.
TEST_F(BitmapTest, ResourcesDoNotExist) {
  std::string path = WriteFile("resource.bmp", MakeBmp(4, 2, 24, Quadrants));
  EXPECT_EQ(LoadImageA(GetModuleHandleA(nullptr), path.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, "EX.BMP", RT_BITMAP), nullptr);
}

TEST_F(BitmapTest, EightAndTwentyFourBitFilesCopyColourByColour) {
  UsePalette(FourColours);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int bits;
  };
  const Case cases[] = {
      {"8-bit, bottom-up", MakeBmp(4, 2, 8, Quadrants), 8},
      {"24-bit, bottom-up", MakeBmp(4, 2, 24, Quadrants), 24},
      {"24-bit, top-down", MakeBmp(4, 2, 24, Quadrants, true), 24},
  };
  for (const Case& c : cases) {
    HBITMAP bitmap = LoadFile(WriteFile("good.bmp", c.file));
    ASSERT_NE(bitmap, nullptr) << c.what;
    BITMAP description{};
    // The fields up to and including bmBitsPixel fill the first 20 bytes, so a smaller result
    // would leave some of those checked below unset.
    EXPECT_GE(GetObjectA(bitmap, 24, &description), 20);
    EXPECT_EQ(description.bmWidth, 4) << c.what;
    EXPECT_EQ(description.bmHeight, 2) << c.what;
    EXPECT_EQ(description.bmBitsPixel, c.bits) << c.what;
    MakeSurface(4, 2);
    CopyToSurface(bitmap);
    std::vector<uint8_t> pixels(surface->pixels, surface->pixels + 8);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 4, 4})) << c.what;
    surface->Release();
    // Cleared so that TearDown does not release it again if a later round stops at an ASSERT.
    surface = nullptr;
    EXPECT_TRUE(DeleteObject(ToGdiObject(bitmap)));
  }
}

TEST_F(BitmapTest, StretchingTakesTheNearestPixel) {
  HBITMAP columns = LoadFile(WriteFile("columns.bmp", MakeBmp(220, 64, 24, RedIsX)));
  HBITMAP rows = LoadFile(WriteFile("rows.bmp", MakeBmp(220, 64, 24, GreenIsY)));
  ASSERT_NE(columns, nullptr);
  ASSERT_NE(rows, nullptr);
  MakeSurface(110, 32);
  // With a ramp of reds, each pixel's index is the source column it came from.
  UsePalette(RedRamp);
  CopyToSurface(columns);
  // Exactly two source columns a pixel: x = 109 takes column 218, which still fits the red byte.
  for (int x = 0; x < 110; ++x) ASSERT_EQ(At(x, 17), 2 * x) << x;
  UsePalette(GreenRamp);
  CopyToSurface(rows);
  for (int y = 0; y < 32; ++y) ASSERT_EQ(At(3, y), 2 * y) << y;
  surface->Release();
  // An uneven ratio: source x = floor(x * 5 / 3).
  MakeSurface(3, 1);
  UsePalette(RedRamp);
  HBITMAP five = LoadFile(WriteFile("five.bmp", MakeBmp(5, 1, 24, RedIsX)));
  ASSERT_NE(five, nullptr);
  CopyToSurface(five);
  // x = 1 gives floor(1.67) = 1 and x = 2 gives floor(3.33) = 3; rounding would have taken column
  // 2 for the middle pixel.
  EXPECT_EQ(std::vector<uint8_t>(surface->pixels, surface->pixels + 3), (std::vector<uint8_t>{0, 1, 3}));
  DeleteObject(ToGdiObject(columns));
  DeleteObject(ToGdiObject(rows));
  DeleteObject(ToGdiObject(five));
}

TEST_F(BitmapTest, SetPixelStoresNearestGetPixelGivesItsColour) {
  UsePalette(FourColours);
  MakeSurface(2, 2);
  HDC dc = nullptr;
  ASSERT_EQ(surface->GetDC(&dc), DD_OK);
  SetPixel(dc, 1, 1, RGB(250, 10, 5));
  EXPECT_EQ(At(1, 1), 1);
  // The palette's colour comes back, not the one asked for: (250, 10, 5) was stored as index 1.
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
  SetPixel(dc, 0, 0, RGB(0, 0, 200));
  EXPECT_EQ(At(0, 0), 3);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  // On a surface of 2 x 2, x = 2 is the first column outside and y = -1 the row above; both calls
  // must report it.
  EXPECT_EQ(GetPixel(dc, 2, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc, 0, -1, 0), CLR_INVALID);
  EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
}

TEST(LegacyFiles, ReadsAreShortAtTheEnd) {
  std::string path = WriteFile("legacy.bin", {1, 2, 3, 4, 5});
  HFILE file = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  uint8_t buffer[8] = {};
  EXPECT_EQ(_lread(file, buffer, 3), 3u);
  // Asks for 5 bytes with 2 left. They land at buffer[3] and buffer[4], which the check for 5
  // below confirms.
  EXPECT_EQ(_lread(file, buffer + 3, 5), 2u);
  EXPECT_EQ(_lread(file, buffer, 5), 0u);
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(_lopen((testing::TempDir() + "missing.bin").c_str(), OF_READ), HFILE_ERROR);
}

}  // namespace
