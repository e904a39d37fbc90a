#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device/bitmap_loading.h"
#include "device/graphics_device.h"
#include "fake_backend.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A bitmap file's headers followed by a table whose byte k is k mod 251, so
// every byte of the palette can be traced back to its file offset.
std::vector<uint8_t> PaletteFile(uint32_t infoSize, uint16_t bitCount, uint32_t colorsUsed, size_t tableBytes = 1100) {
  std::vector<uint8_t> b(14 + infoSize + tableBytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 14, infoSize);
  if (infoSize >= 40) {
    Put16(b, 28, bitCount);
    Put32(b, 46, colorsUsed);
  } else if (infoSize == 12) {
    Put16(b, 24, bitCount);
  }
  for (size_t k = 0; k < tableBytes; ++k) b[14 + infoSize + k] = static_cast<uint8_t>(k % 251);
  return b;
}

struct PaletteFixture : testing::Test {
  FakeBackend backend;
  std::filesystem::path dir;
  void SetUp() override {
    UsePlatformBackend(&backend);
    dir = std::filesystem::temp_directory_path() / ("palette-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)), DD_OK);
    first->Release();
  }
  void TearDown() override {
    directDraw->Release();
    std::filesystem::remove_all(dir);
    UsePlatformBackend(nullptr);
  }
  // Loads the palette of a file holding `bytes`, or of a missing file.
  std::vector<PALETTEENTRY> Load(const std::vector<uint8_t>* bytes) {
    std::string path = (dir / "EX.BMP").string();
    std::filesystem::remove(path);
    if (bytes) {
      FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(bytes->data(), 1, bytes->size(), f);
      std::fclose(f);
    }
    IDirectDrawPalette* palette = LoadBitmapPalette(directDraw, path.c_str());
    EXPECT_NE(palette, nullptr);
    if (!palette) return {};
    std::vector<PALETTEENTRY> entries(palette->entries, palette->entries + 256);
    palette->Release();
    return entries;
  }
  IDirectDraw4* directDraw = nullptr;
};

// Entry i read from table bytes starting at `offset`, red and blue swapped or
// not; an entry of three bytes (the 12-byte header's) has no flags.
PALETTEENTRY FromTable(size_t offset, int i, bool swapped, size_t entrySize = 4) {
  const size_t at = offset + entrySize * i;
  uint8_t b0 = at % 251, b1 = (at + 1) % 251, b2 = (at + 2) % 251,
          b3 = entrySize == 4 ? static_cast<uint8_t>((at + 3) % 251) : uint8_t{0};
  return swapped ? PALETTEENTRY{b2, b1, b0, b3} : PALETTEENTRY{b0, b1, b2, b3};
}

void ExpectEntry(const PALETTEENTRY& got, const PALETTEENTRY& want, int i) {
  EXPECT_EQ(got.peRed, want.peRed) << "entry " << i;
  EXPECT_EQ(got.peGreen, want.peGreen) << "entry " << i;
  EXPECT_EQ(got.peBlue, want.peBlue) << "entry " << i;
  EXPECT_EQ(got.peFlags, want.peFlags) << "entry " << i;
}

TEST_F(PaletteFixture, MissingFileGivesTheDefaultPalette) {
  std::vector<PALETTEENTRY> p = Load(nullptr);
  ASSERT_EQ(p.size(), 256u);
  ExpectEntry(p[0], {0, 0, 0, 0}, 0);
  ExpectEntry(p[255], {255, 255, 255, 0}, 255);
  ExpectEntry(p[0xE0], {255, 0, 0, 0}, 0xE0);
  ExpectEntry(p[0x1C], {0, 255, 0, 0}, 0x1C);
  ExpectEntry(p[0x03], {0, 0, 255, 0}, 0x03);
  ExpectEntry(p[0x92], {145, 145, 170, 0}, 0x92);
}

struct TableCase {
  const char* name;
  uint32_t infoSize;
  uint16_t bitCount;
  uint32_t colorsUsed;
  int tableCount;  // entries taken as blue, green, red, reserved; the rest stay default
  size_t entrySize = 4;
};

class Palette : public PaletteFixture, public testing::WithParamInterface<TableCase> {};

TEST_P(Palette, FromTable) {
  const TableCase& c = GetParam();
  std::vector<uint8_t> file = PaletteFile(c.infoSize, c.bitCount, c.colorsUsed);
  std::vector<PALETTEENTRY> p = Load(&file);
  ASSERT_EQ(p.size(), 256u);
  // The table follows the header; the bytes after it are no colours.
  for (int i = 0; i < 256; ++i) {
    ExpectEntry(p[i], i < c.tableCount ? FromTable(0, i, true, c.entrySize) : DefaultPaletteEntry(i), i);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, Palette,
                         testing::Values(TableCase{"EightBitAllColours", 40, 8, 0, 256},
                                         TableCase{"FourBitSixteenThenTheDefault", 40, 4, 0, 16},
                                         TableCase{"OneBitTwoThenTheDefault", 40, 1, 0, 2},
                                         TableCase{"ColoursUsedTen", 40, 8, 10, 10},
                                         TableCase{"ColoursUsedAbove256IsCapped", 40, 8, 300, 256},
                                         // Three-byte entries, as the 12-byte header has them.
                                         TableCase{"TwelveByteHeader", 12, 8, 0, 256, 3},
                                         TableCase{"TwelveByteHeaderFourBit", 12, 4, 0, 16, 3},
                                         TableCase{"V4Header", 108, 8, 0, 256}, TableCase{"V5Header", 124, 8, 0, 256},
                                         TableCase{"V5HeaderFourBit", 124, 4, 0, 16}),
                         [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// A file of 16 to 32 bits a pixel has no table: its colours come from its
// pixels (the editor table checks those), and one that can't be decoded
// leaves the default palette for the sheet's own load to refuse.
TEST_F(PaletteFixture, UndecodableDirectColoursGiveTheDefault) {
  for (uint16_t bits : {16, 24, 32}) {
    std::vector<uint8_t> file = PaletteFile(40, bits, 0);
    std::vector<PALETTEENTRY> p = Load(&file);
    ASSERT_EQ(p.size(), 256u);
    for (int i = 0; i < 256; ++i) ExpectEntry(p[i], DefaultPaletteEntry(i), i);
    EXPECT_STREQ(LastBitmapProblem(), "") << bits << " bits";
  }
}

TEST_F(PaletteFixture, ShortFileKeepsTheDefaultWhereItEnds) {
  std::vector<uint8_t> file = PaletteFile(40, 8, 0, 40);  // ten entries of table
  std::vector<PALETTEENTRY> p = Load(&file);
  ASSERT_EQ(p.size(), 256u);
  for (int i = 0; i < 10; ++i) ExpectEntry(p[i], FromTable(0, i, true), i);
  for (int i = 10; i < 256; ++i) ExpectEntry(p[i], DefaultPaletteEntry(i), i);
}

TEST_F(PaletteFixture, FileShorterThanItsHeadersCountsAsInvalid) {
  std::vector<uint8_t> file = PaletteFile(40, 8, 0, 0);
  file.resize(30);
  std::vector<PALETTEENTRY> p = Load(&file);
  ASSERT_EQ(p.size(), 256u);
  for (int i = 0; i < 256; ++i) ExpectEntry(p[i], DefaultPaletteEntry(i), i);
}

TEST_F(PaletteFixture, ReservedByteBecomesFlags) {
  std::vector<uint8_t> file = PaletteFile(40, 8, 0);
  file[54 + 3] = 0x7E;
  std::vector<PALETTEENTRY> p = Load(&file);
  ASSERT_EQ(p.size(), 256u);
  EXPECT_EQ(p[0].peFlags, 0x7E);
}

// The key colour matched on a surface is the value the image's pixels of
// that colour hold, and matching leaves the surface as it was.
TEST(ColorKeys, MatchColorUsesTheDisplayPaletteAndRestoresThePixel) {
  FakeBackend backend;
  UsePlatformBackend(&backend);
  const char* text = nullptr;
  ASSERT_EQ(InitDisplay(nullptr, &text), DD_OK) << text;
  PALETTEENTRY entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  entries[7] = {255, 0, 0, 0};
  entries[9] = {255, 0, 0, 0};  // a tie: the lower index wins
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(graphicsDevice.directDraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
  graphicsDevice.displayPalette = palette;
  AttachPalette(palette);

  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = 110;
  desc.dwHeight = 32;
  IDirectDrawSurface4* surface = nullptr;
  ASSERT_EQ(graphicsDevice.directDraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
  graphicsDevice.editorImages = surface;
  surface->pixels[0] = 42;

  EXPECT_EQ(MatchColor(surface, RGB(255, 0, 0)), 7u);
  EXPECT_EQ(surface->pixels[0], 42);
  EXPECT_EQ(MatchColor(surface, RGB(0, 0, 0)), 0u);
  EXPECT_EQ(MatchColor(surface, CLR_INVALID), 42u);
  EXPECT_EQ(surface->pixels[0], 42);

  // A keyed copy skips exactly the pixels of the key colour.
  ASSERT_EQ(SetSourceColorKey(surface, RGB(255, 0, 0)), DD_OK);
  surface->pixels[1] = 7;
  surface->pixels[2] = 8;
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  back->pixels[0] = back->pixels[1] = back->pixels[2] = 200;
  RECT row = {0, 0, 3, 1};
  EXPECT_EQ(back->BltFast(0, 0, surface, &row, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(back->pixels[0], 42);
  EXPECT_EQ(back->pixels[1], 200);
  EXPECT_EQ(back->pixels[2], 8);
  ReleaseDevices();
  EXPECT_EQ(LivePlatformObjects(), 0);
  UsePlatformBackend(nullptr);
}

}  // namespace
