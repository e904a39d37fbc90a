// The SDL2 backend's own drawing: where the picture goes in a window of any
// size, which parts of a frame changed, the scaled conversion into the
// window's pixels, which GL counts as software, and how long an idle wait
// may last.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "platform/sdl/frame_pacing.h"
#include "platform/sdl/present_conversion.h"
#include "platform/sdl/renderer_choice.h"

namespace {

// Checks the drawing arithmetic with plain buffers and numbers, opening no window. The placement
// from PlacePicture feeds both the mapping of window pixels back to the picture and the scaled
// conversion, so a wrong placement shows up in several tests. The changed rectangles and the
// converted pixels are compared pixel by pixel with slow, simple answers worked out here. The
// remaining tests are tables of inputs and wanted results. No test leaves state for another, and
// the random ones use fixed seeds, so a failure repeats.
constexpr size_t kScreenBytes = size_t{kScreenWidth} * kScreenHeight;

// A scale of 0 in the wanted placement marks a picture shrunk to fit; otherwise it is the whole
// factor. For 1920 x 1080 the factor is min(1920 / 640, 1080 / 480) = 2, and the margins are (1920
// - 1280) / 2 = 320 and (1080 - 960) / 2 = 60.
struct PlacementCase {
  int width, height;
  PicturePlacement want;
};

TEST(SdlPresent, PicturePlacedWholeScaledOrShrunk) {
  const PlacementCase cases[] = {
      {640, 480, {0, 0, 640, 480, 1}},
      {1280, 1024, {0, 32, 1280, 960, 2}},
      {1920, 1080, {320, 60, 1280, 960, 2}},
      {900, 700, {130, 110, 640, 480, 1}},
      {2560, 1440, {320, 0, 1920, 1440, 3}},
      {1279, 959, {319, 239, 640, 480, 1}},
      {500, 400, {0, 12, 500, 375, 0}},
      {640, 100, {253, 0, 133, 100, 0}},
      {1, 1, {0, 0, 1, 1, 0}},
      {0, 0, {0, 0, 1, 1, 0}},
  };
  for (const PlacementCase& c : cases) {
    PicturePlacement got = PlacePicture(c.width, c.height);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height, got.scale),
              std::tie(c.want.x, c.want.y, c.want.width, c.want.height, c.want.scale))
        << c.width << " x " << c.height;
  }
}

TEST(SdlPresent, WindowPixelsMapToPicturePixels) {
  PicturePlacement twice = PlacePicture(1920, 1080);
  int x = 0;
  int y = 0;
  DrawableToPicture(twice, 320, 60, &x, &y);
  EXPECT_EQ(std::tie(x, y), std::make_tuple(0, 0));
  // The last window pixel of the doubled picture: (1599 - 320) / 2 and (1019 - 60) / 2 round down
  // to 639 and 479.
  DrawableToPicture(twice, 1599, 1019, &x, &y);
  EXPECT_EQ(std::tie(x, y), std::make_tuple(639, 479));
  DrawableToPicture(twice, 319, 59, &x, &y);  // the black band is off the picture
  EXPECT_EQ(std::tie(x, y), std::make_tuple(-1, -1));
  PicturePlacement shrunk = PlacePicture(500, 400);
  DrawableToPicture(shrunk, 499, 386, &x, &y);
  // Here the pixel's top-left corner counts, not its centre as in Expected: 499 * 640 / 500 =
  // 638.72 and (386 - 12) * 480 / 375 = 478.72, both rounded down.
  EXPECT_EQ(std::tie(x, y), std::make_tuple(638, 478));
}

// Every pixel that differs lies in one of the rectangles, and the
// rectangles stay on the screen.
void ExpectChangesCovered(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  ScreenRect rects[kMaxChangedRects];
  int count = FindChangedRects(before.data(), after.data(), rects);
  // Must be fatal: the loops below index rects up to count.
  ASSERT_LE(count, kMaxChangedRects);
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(rects[i].x, 0);
    EXPECT_GE(rects[i].y, 0);
    EXPECT_GT(rects[i].width, 0);
    EXPECT_GT(rects[i].height, 0);
    EXPECT_LE(rects[i].x + rects[i].width, kScreenWidth);
    EXPECT_LE(rects[i].y + rects[i].height, kScreenHeight);
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      size_t at = static_cast<size_t>(y) * kScreenWidth + x;
      if (before[at] == after[at]) continue;
      bool covered = false;
      for (int i = 0; i < count && !covered; ++i) {
        covered =
            x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
      }
      ASSERT_TRUE(covered) << "pixel (" << x << ", " << y << ") changed outside every rectangle";
    }
  }
}

TEST(SdlPresent, ChangedRectsCoverEveryChange) {
  std::vector<uint8_t> before(kScreenBytes, 7);
  std::vector<uint8_t> after = before;
  ScreenRect rects[kMaxChangedRects];
  EXPECT_EQ(FindChangedRects(before.data(), after.data(), rects), 0);

  // A cursor that moved: two small squares, one rectangle close around them.
  for (int y = 100; y < 132; ++y) {
    // The marks are columns one pixel wide, at x 200 in rows 100 to 131 and at x 236 in rows 105
    // to 136. The tightest box is 37 x 37, so the limit of 48 x 48 leaves some slack for a coarser
    // search.
    after[static_cast<size_t>(y) * kScreenWidth + 200] = 1;
    after[static_cast<size_t>(y + 5) * kScreenWidth + 236] = 1;
  }
  ASSERT_EQ(FindChangedRects(before.data(), after.data(), rects), 1);
  EXPECT_LE(rects[0].width * rects[0].height, 48 * 48);
  ExpectChangesCovered(before, after);

  // The last pixel of the screen, and the first.
  after = before;
  after.back() = 0;
  after.front() = 0;
  ExpectChangesCovered(before, after);

  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    after = before;
    int changes = 1 + static_cast<int>(random() % 200);
    // Two hits on one pixel cancel out, which does no harm, as the helper compares the finished
    // buffers rather than counting hits.
    for (int i = 0; i < changes; ++i) after[random() % kScreenBytes] ^= 0xFF;
    ExpectChangesCovered(before, after);
  }
}

// What the window must show at (x, y): the picture pixel under the pixel's
// centre, or black outside the picture.
uint32_t Expected(const std::vector<uint8_t>& screen, const uint32_t* colours, const PicturePlacement& p, int x,
                  int y) {
  if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) return 0;
  // Doubling keeps the half pixel of the centre in whole numbers. At width 500 the last offset,
  // 499, gives 999 * 640 / 1000 = 639; the result stays below kScreenWidth for any offset inside
  // the picture.
  int sx = (2 * (x - p.x) + 1) * kScreenWidth / (2 * p.width);
  int sy = (2 * (y - p.y) + 1) * kScreenHeight / (2 * p.height);
  return colours[screen[static_cast<size_t>(sy) * kScreenWidth + sx]];
}

// Copies only the pixel's own bytes into a zeroed value, so the unused high bytes are zero on a
// little-endian machine. memcpy also copes with 3-byte pixels, which are not aligned.
uint32_t ReadPixel(const std::vector<uint8_t>& pixels, int pitch, int bytes, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, pixels.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes, bytes);
  return value;
}

TEST(SdlPresent, ScaledConversionFillsItsRectOnly) {
  std::mt19937 random(99);
  std::vector<uint8_t> screen(kScreenBytes);
  for (uint8_t& index : screen) index = static_cast<uint8_t>(random());
  const struct {
    int width, height, bytes;
  } windows[] = {{1280, 1024, 4}, {1920, 1080, 3}, {900, 700, 2}, {500, 400, 4}, {700, 500, 1}};
  for (const auto& w : windows) {
    uint32_t colours[256];
    // Four bytes are a case apart because shifting a 32-bit 1 by 32 is undefined. Two bytes give
    // 0xFFFF.
    uint32_t limit = w.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * w.bytes)) - 1;
    for (int i = 0; i < 256; ++i) colours[i] = (0x01020304u * static_cast<uint32_t>(i + 1)) & limit;
    colours[0] = limit;  // no colour is the zero the target starts with
    // The 12 spare bytes make the pitch differ from the row's length, so stepping rows by width *
    // bytes would misplace pixels.
    int pitch = w.width * w.bytes + 12;
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * w.height, 0);
    PixelTarget target{pixels.data(), pitch, w.width, w.height, w.bytes};
    PicturePlacement place = PlacePicture(w.width, w.height);
    // In picture pixels, while the rectangle that comes back is in window pixels.
    ScreenRect part{64, 40, 72, 50};
    ScreenRect done = ConvertScaled(screen.data(), colours, target, place, part);
    for (int y = 0; y < w.height; ++y) {
      for (int x = 0; x < w.width; ++x) {
        bool inside = x >= done.x && x < done.x + done.width && y >= done.y && y < done.y + done.height;
        // Outside the returned rectangle the target must still hold its initial zeros, so a stray
        // write fails too.
        uint32_t want = inside ? Expected(screen, colours, place, x, y) : 0;
        ASSERT_EQ(ReadPixel(pixels, pitch, w.bytes, x, y), want)
            << w.width << " x " << w.height << " x " << w.bytes << " at (" << x << ", " << y << ")";
      }
    }
    if (place.scale > 0) {
      // At 1920 x 1080 this is 320 + 64 * 2 = 448, with a width of 144.
      EXPECT_EQ(done.x, place.x + part.x * place.scale);
      EXPECT_EQ(done.width, part.width * place.scale);
    } else {
      // A shrunk picture is converted whole, whatever part was asked for.
      EXPECT_EQ(std::tie(done.x, done.y, done.width, done.height),
                std::tie(place.x, place.y, place.width, place.height));
    }
  }
}

TEST(SdlPresent, SoftwareGlKnownByItsRendererString) {
  // Words such as "Mesa" and "LLVM" occur in both software and hardware names, so neither can
  // decide alone. An empty name counts as hardware.
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"GDI Generic", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSoftwareGlRenderer(c.renderer), c.software) << c.renderer;
}

TEST(SdlPresent, RendererRequestTakesOnlyItsTwoWords) {
  // Starts as the opposite of the first answer, so the check fails if the parser returns true
  // without storing the path.
  PicturePath path = PicturePath::Accelerated;
  EXPECT_TRUE(ParseRendererRequest("software", &path));
  EXPECT_EQ(path, PicturePath::Surface);
  EXPECT_TRUE(ParseRendererRequest("accelerated", &path));
  EXPECT_EQ(path, PicturePath::Accelerated);
  // Near misses: a prefix, and a capital with a trailing space. Only the refusal is checked here,
  // not what path holds afterwards.
  for (const char* other : {"", "soft", "opengl", "Software ", "gpu"}) {
    EXPECT_FALSE(ParseRendererRequest(other, &path)) << other;
  }
}

TEST(SdlPresent, IdleWaitLastsUntilSomethingHappensOrTheDeadline) {
  const struct {
    bool hasDeadline;
    // Ticks are unsigned and wrap: 0x100 - 0xFFFFFF00 is 0x200, or 512, modulo 2^32. The reverse
    // difference is -512 when read as signed, so that deadline has passed and the wait is 0.
    uint32_t deadline, now;
    int want;
  } cases[] = {
      {false, 0, 1000, -1},                   // no deadline: no timeout at all
      {true, 4000, 1000, 3000},               // the time left
      {true, 1000, 1000, 0},                  // come
      {true, 999, 1000, 0},                   // passed
      {true, 0x00000100u, 0xFFFFFF00u, 512},  // the tick count wrapped in between
      {true, 0xFFFFFF00u, 0x00000100u, 0},    // passed before the wrap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdleWaitMilliseconds(c.hasDeadline, c.deadline, c.now), c.want) << c.deadline << " at " << c.now;
  }
}

}  // namespace
