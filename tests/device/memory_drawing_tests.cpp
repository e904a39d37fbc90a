// Drawing into memory alone (the level tool) against drawing onto the
// display (the editor): one sheet loaded both ways gives the same colours
// and pixels, and releasing leaves nothing alive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device/graphics_device.h"
#include "device/tile_sheet.h"
#include "fake_backend.h"

namespace {

// Stores the lowest byte first, whatever the host's byte order: the file size 1086 (0x43E) becomes
// 3E 04 00 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 4 x 2 sheet of 8 bits a pixel: a ramp of colours with pure red at 3,
// each pixel another entry, so the scaled sheet shows the conversion.
std::string WriteSheet(const std::filesystem::path& dir) {
  // The pixels start at 1078, after both headers and 256 colours of four bytes. Eight bytes of
  // pixels are enough, since rows of four need no padding.
  constexpr uint32_t kPixels = 14 + 40 + 256 * 4;
  std::vector<uint8_t> b(kPixels + 8, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, kPixels);
  Put32(b, 14, 40);
  Put32(b, 18, 4);
  Put32(b, 22, 2);
  b[26] = 1;
  b[28] = 8;
  for (uint32_t i = 0; i < 256; ++i) {
    size_t at = 54 + i * 4;  // blue, green, red, reserved
    b[at] = static_cast<uint8_t>(i * 7);
    b[at + 1] = static_cast<uint8_t>(255 - i);
    b[at + 2] = i == 3 ? 255 : static_cast<uint8_t>(i);
    // Clears the blue 21 and green 252 that the ramp gave entry 3, leaving pure red.
    if (i == 3) b[at] = b[at + 1] = 0;
  }
  // Gives 0, 2, 4, 6, 1, 3, 5, 0, so the red entry 3 is among the pixels.
  for (uint8_t i = 0; i < 8; ++i) b[kPixels + i] = static_cast<uint8_t>(i * 30 % 7);
  std::string path = (dir / "EX.BMP").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "";
  std::fwrite(b.data(), 1, b.size(), file);
  std::fclose(file);
  return path;
}

// Holds copies rather than pointers, because the surfaces and palette of the first load are gone
// by the time the second is compared.
struct Drawn {
  std::vector<PALETTEENTRY> palette;
  std::vector<uint8_t> sheet;
  DWORD key = 0;
};

Drawn Capture() {
  Drawn drawn;
  drawn.palette.assign(DisplayPalette(), DisplayPalette() + 256);
  const IDirectDrawSurface4* sheet = graphicsDevice.tileSheets[0];
  // Takes the pixels as one block of width times height, one byte each.
  drawn.sheet.assign(sheet->pixels, sheet->pixels + static_cast<size_t>(sheet->width) * sheet->height);
  drawn.key = sheet->colorKey;
  return drawn;
}

// Compares colours only and leaves the flags out. The second array must hold at least as many
// entries as the first.
bool SameEntries(const std::vector<PALETTEENTRY>& a, const PALETTEENTRY* b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue) return false;
  }
  return true;
}

// Both ways of drawing fill the same graphicsDevice, so the display pass is captured and released
// before the memory pass starts. The memory pass then runs with the fake backend already taken
// out.
TEST(MemoryDrawing, LoadsTheSheetAsTheDisplayDoes) {
  // The process id keeps test processes running at the same time out of each other's folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string sheet = WriteSheet(dir);
  ASSERT_FALSE(sheet.empty());

  FakeBackend backend;
  UsePlatformBackend(&backend);
  const char* text = nullptr;
  ASSERT_EQ(InitDisplay(nullptr, &text), DD_OK);
  ASSERT_EQ(LoadTileSheet(sheet), "");
  Drawn onDisplay = Capture();
  ReleaseDevices();
  UsePlatformBackend(nullptr);

  ASSERT_EQ(InitMemoryDrawing(&text), DD_OK);
  ASSERT_NE(graphicsDevice.backBuffer, nullptr);
  EXPECT_EQ(graphicsDevice.primarySurface, nullptr);
  EXPECT_EQ(graphicsDevice.backBuffer->width, kScreenWidth);
  EXPECT_EQ(graphicsDevice.backBuffer->height, kScreenHeight);
  ASSERT_EQ(LoadTileSheet(sheet), "");
  Drawn inMemory = Capture();
  EXPECT_TRUE(SameEntries(onDisplay.palette, inMemory.palette.data()));
  EXPECT_EQ(onDisplay.sheet, inMemory.sheet);
  EXPECT_EQ(onDisplay.key, inMemory.key);
  // The default palette has no red in entry 3 either, so this also rules out both passes having
  // fallen back to it.
  EXPECT_NE(onDisplay.palette[3].peRed, 0);  // the sheet's colours, not the black of no palette

  ClearPlatformReleaseLog();
  ReleaseDevices();
  // The two equal lines are the back buffer and the sheet, which was scaled up from 4 x 2. Without
  // a primary surface the back buffer stands alone and gets a line of its own.
  EXPECT_STREQ(PlatformReleaseLog(),
               "Release surface 640x480\nRelease surface 640x480\nRelease palette\nRelease DirectDraw4\n");
  EXPECT_EQ(LivePlatformObjects(), 0);
  EXPECT_EQ(graphicsDevice.backBuffer, nullptr);
  // The colours end with the drawing, as they do with a display.
  EXPECT_TRUE(SameEntries(std::vector<PALETTEENTRY>(256, PALETTEENTRY{}), DisplayPalette()));
  std::filesystem::remove_all(dir);
}

struct FailedMemoryStep {
  const char* failStep;
  const char* text;
};

class MemoryDrawingFails : public testing::TestWithParam<FailedMemoryStep> {};

// The failing call must still report its text, and releasing after it must bring the live count to
// zero. For "QueryInterface" that matters most, as the first DirectDraw object already exists when
// the step fails.
TEST_P(MemoryDrawingFails, SaysWhichStepAndLeavesNothing) {
  FakeBackend backend;
  backend.failStep = GetParam().failStep;
  UsePlatformBackend(&backend);
  const char* text = nullptr;
  EXPECT_NE(InitMemoryDrawing(&text), DD_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, GetParam().text);
  ReleaseDevices();
  EXPECT_EQ(LivePlatformObjects(), 0);
  UsePlatformBackend(nullptr);
}

// These step names contain no dot, so they serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P(Init, MemoryDrawingFails,
                         testing::Values(FailedMemoryStep{"DirectDrawCreate", "DirectDrawCreate FAILED"},
                                         FailedMemoryStep{"QueryInterface", "QueryInterface FAILED"}),
                         [](const testing::TestParamInfo<FailedMemoryStep>& info) { return info.param.failStep; });

}  // namespace
