// The overview of the whole level under the view (F2): its dumps against a
// model, for a level that fits 640 pixels many times over, a few times, and
// one squeezed into them, where a lone tile in a long empty run still shows;
// the band's lines under it; and a click on it, which scrolls the view there
// without painting or making an undo step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "edit/small_font.h"
#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/script_builder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kBandTop = 384;
constexpr int kOverviewTop = 386;
constexpr int kFrameBottom = 424;  // exclusive: the frame's last row is 423

Level MakeLevel(int width, const std::function<int(int, int)>& cell) {
  Level level{width, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * kRows)};
  for (int c = 0; c < width; ++c) {
    for (int r = 0; r < kRows; ++r) level.Set(c, r, cell(c, r));
  }
  return level;
}

// Each tile's commonest colour of the fixture sheet but its key (the lowest
// entry of a tie).
std::vector<std::uint8_t> TileColours() {
  std::vector<std::uint8_t> colours(256);
  for (int tile = 0; tile < 256; ++tile) {
    int counts[256] = {};
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) ++counts[TileSheetIndex(32 * (tile % 20) + x, 32 * (tile / 20) + y)];
    }
    counts[kRedIndex] = 0;
    int best = 0;
    for (int i = 1; i < 256; ++i) best = counts[i] > counts[best] ? i : best;
    colours[tile] = static_cast<std::uint8_t>(best);
  }
  return colours;
}

int Brightness(Rgb colour) { return 299 * colour.red + 587 * colour.green + 114 * colour.blue; }

// The band from y 384 to 423 as it must show the overview of the level with
// the view at column scroll: each row 3 pixels high from y 386, a level
// cell ⌊640 / width⌋ pixels wide, or, squeezed, each pixel the first tile
// that is not 0 among the columns it stands for; framed around the view's
// columns, dark outside and light inside, the frame's sides kept on screen.
Image ExpectedOverview(const Level& level, int scroll) {
  const std::vector<std::uint8_t> colours = TileColours();
  Image band{kScreenWidth, kFrameBottom - kBandTop, std::vector<std::uint8_t>(kScreenWidth * 40, kFillIndex)};
  const int width = level.width;
  const bool squeezed = width > kScreenWidth;
  const int each = squeezed ? 1 : kScreenWidth / width;
  const int shown = squeezed ? kScreenWidth : width * each;
  int first = kScreenWidth, last = -1;
  for (int x = 0; x < shown; ++x) {
    const int from = squeezed ? x * width / kScreenWidth : x / each;
    const int to = squeezed ? (x + 1) * width / kScreenWidth : from + 1;
    for (int r = 0; r < kRows; ++r) {
      int tile = 0;
      for (int c = from; c < to && tile == 0; ++c) tile = level.Get(c, r);
      for (int dy = 0; dy < 3; ++dy)
        band.pixels[(kOverviewTop - kBandTop + 3 * r + dy) * kScreenWidth + x] = colours[tile];
    }
    if (to > scroll && from < scroll + kViewColumns) {
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  const std::vector<Rgb> palette = FixturePalette();
  int light = 0, dark = 0;
  for (int i = 0; i < 256; ++i) {
    if (Brightness(palette[i]) > Brightness(palette[light])) light = i;
    if (Brightness(palette[i]) < Brightness(palette[dark])) dark = i;
  }
  const int left = std::max(first - 2, 0), right = std::min(last + 2, kScreenWidth - 1);
  for (int ring = 0; ring < 2; ++ring) {
    const std::uint8_t colour = static_cast<std::uint8_t>(ring == 0 ? dark : light);
    const int x0 = left + ring, x1 = right - ring, y0 = ring, y1 = 39 - ring;
    for (int x = x0; x <= x1; ++x) band.pixels[y0 * kScreenWidth + x] = band.pixels[y1 * kScreenWidth + x] = colour;
    for (int y = y0; y <= y1; ++y) band.pixels[y * kScreenWidth + x0] = band.pixels[y * kScreenWidth + x1] = colour;
  }
  return band;
}

Image BandOf(const Frame& frame, int top, int bottom) {
  return {kScreenWidth, bottom - top,
          std::vector<std::uint8_t>(frame.image.pixels.begin() + top * kScreenWidth,
                                    frame.image.pixels.begin() + bottom * kScreenWidth)};
}

// Lines of the band's text, 18 pixels apart from the top, as the editor's
// font draws them from 8 pixels from the left, in the palette entry farthest
// from the background's colour.
Image ExpectedLines(const std::vector<std::string>& lines) {
  const std::vector<Rgb> palette = FixturePalette();
  int farthest = 0, distance = -1;
  for (int i = 0; i < 256; ++i) {
    const int red = palette[i].red - palette[kFillIndex].red, green = palette[i].green - palette[kFillIndex].green,
              blue = palette[i].blue - palette[kFillIndex].blue;
    if (red * red + green * green + blue * blue > distance) {
      distance = red * red + green * green + blue * blue;
      farthest = i;
    }
  }
  const int height = 18 * static_cast<int>(lines.size()) - 2;
  Image band{kScreenWidth, height, std::vector<std::uint8_t>(kScreenWidth * height, kFillIndex)};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DrawText(band.pixels.data(), kScreenWidth, kScreenWidth, height, 8, 18 * static_cast<int>(i), lines[i].c_str(),
             static_cast<std::uint8_t>(farthest), 2);
  }
  return band;
}

struct Played {
  RunFolders folders;
  RunResult result;
};

// Plays the script ("@" standing for the run's own folder) on the level.
Played Play(const Level& level, const Script& script) {
  Played played;
  played.folders = MakeRunFolders();
  WriteFixtures(played.folders.work, std::to_string(level.width) + " vmr.lvl\n");
  WriteFile(played.folders.work + "/vmr.lvl", LevelFileBytes(level));
  std::string text = script.text;
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, played.folders.root + "/");
  }
  WriteTextFile(played.folders.root + "/script.txt", text);
  played.result = RunEditor(played.folders.work, played.folders.root + "/script.txt", played.folders.temp,
                            played.folders.root, "", "QUILLMOOR_NOTICE_MS=600000");
  return played;
}

Frame Shot(const Played& played, const std::string& name) {
  Frame frame;
  EXPECT_EQ(ReadDump(played.folders.root + "/" + name, frame), "") << name;
  return frame;
}

struct OverviewCase {
  const char* name;
  Level level;
  std::string keys;  // pressed before the dump, one a line
  int scroll;        // the view's first column then
};

TEST(Overview, ShowsTheWholeLevel) {
  // 19 columns of 33 pixels; 300 of 2, scrolled to the middle; 2000
  // squeezed into runs of 3 or 4 columns, lone tiles at every place in a
  // run and in the level's last cell; the widest level squeezed into 640
  // pixels, empty but for a few lone tiles, at its end.
  const Level lone = MakeLevel(5453, [](int c, int r) {
    return (c == 3000 && r == 5) || (c == 7 && r == 0) || (c == 5452 && r == 11) ? 77 + r : 0;
  });
  const OverviewCase cases[] = {
      {"19 columns", MakeLevel(19, [](int c, int r) { return LevelPatternByte(c, r); }), "", 0},
      {"300 columns", MakeLevel(300, [](int c, int r) { return (c / 3 + r * 7) % 5 == 0 ? 0 : (c + r) % 256; }),
       "key pagedown\nkey pagedown\nkey pagedown\n", 57},
      {"2000 columns",
       MakeLevel(
           2000,
           [](int c, int r) { return (c * 7 + r * 13) % 23 == 0 || (c == 1999 && r == 11) ? 1 + (c + r) % 255 : 0; }),
       "key end\n", 1981},
      {"5453 columns", lone, "key end\n", 5434},
  };
  for (const OverviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Played played = Play(c.level, Script().Key("f2").Line(c.keys).Line("wait 1").Line("dump @shot"));
    ASSERT_EQ(played.result.exitStatus, 0) << played.result.standardError;
    const Frame shot = Shot(played, "shot");
    EXPECT_EQ(CompareImages(ExpectedOverview(c.level, c.scroll), BandOf(shot, kBandTop, kFrameBottom)), "");
    EXPECT_EQ(CompareImages(Image{kScreenWidth, 56, std::vector<std::uint8_t>(kScreenWidth * 56, kFillIndex)},
                            BandOf(shot, kFrameBottom, kScreenHeight)),
              "")
        << "the band under the overview holds something";
    if (!testing::Test::HasFailure()) fs::remove_all(played.folders.root);
  }
  // The lone tile of column 3000 has a pixel column of its own, in its own colour.
  const std::vector<std::uint8_t> colours = TileColours();
  ASSERT_NE(colours[82], colours[0]);
  EXPECT_EQ(ExpectedOverview(lone, 0).At(3000 * 640 / 5453, kOverviewTop - kBandTop + 3 * 5 + 1), colours[82]);
}

// Under the overview, the notice line and the status line's two lines: the
// level with its width, and the cell under the cursor.
TEST(Overview, TheNoticeAndTheStatusLineComeUnderIt) {
  const Level level = MakeLevel(300, [](int c, int r) { return (c + r) % 256; });
  Script script;
  script.Key("f2").Key("f1").To(4, 2).Key("ctrl+c").Line("dump @shot").Key("f1").Line("dump @noStatus");
  const Played played = Play(level, script);
  ASSERT_EQ(played.result.exitStatus, 0) << played.result.standardError;
  const Frame shot = Shot(played, "shot");
  EXPECT_EQ(CompareImages(ExpectedOverview(level, 0), BandOf(shot, kBandTop, kFrameBottom)), "");
  EXPECT_EQ(CompareImages(
                ExpectedLines({"nothing selected", "Level vmr.lvl   Width 300", "Column 4 row 2: tile 6   Selected 1"}),
                BandOf(shot, 424, 476)),
            "");
  const Frame noStatus = Shot(played, "noStatus");
  EXPECT_EQ(CompareImages(ExpectedLines({"nothing selected"}), BandOf(noStatus, 424, 440)), "");
  EXPECT_EQ(CompareImages(Image{kScreenWidth, 40, std::vector<std::uint8_t>(kScreenWidth * 40, kFillIndex)},
                          BandOf(noStatus, 440, kScreenHeight)),
            "");
  if (!testing::Test::HasFailure()) fs::remove_all(played.folders.root);
}

// A click on the overview of the widest level puts the column clicked in the
// middle of the view (at the ends, as far as the view goes); a drag along
// it, on into the view, follows the cursor and paints nothing; a click on
// the level then paints a far column. The jumps are no undo steps: Ctrl+Z
// undoes the last cell painted.
TEST(Overview, AClickScrollsThere) {
  const Level empty = MakeLevel(5453, [](int, int) { return 0; });
  Script script;
  script.Key("f2");
  // x 639 stands for columns 5444 to 5452: the view shows the last 19.
  script.ToPoint(639, 400).Click(0).To(18, 0).Click(0);
  // x 1, the leftmost the cursor goes, for columns 8 to 16: the first 19.
  script.ToPoint(1, 400).Click(0).To(0, 1).Click(0);
  // x 320 for columns 2726 to 2734, of which the first comes to view
  // column 9, the middle.
  script.ToPoint(320, 400).Click(0).To(9, 2).Click(0);
  // Pressed at x 100, dragged to x 500 (columns 4260 to 4267) and up into
  // the view, let go there; then a click on view column 15, level column
  // 4266, undone.
  script.ToPoint(100, 400).Line("press 0").Line("wait 1").ToPoint(300, 410).ToPoint(500, 400).ToPoint(500, 16);
  script.Line("release 0").Line("wait 1").Click(0).Key("ctrl+z");
  const Played played = Play(empty, script);
  ASSERT_EQ(played.result.exitStatus, 0) << played.result.standardError;
  Level expected = empty;
  expected.Set(5452, 0, 1);
  expected.Set(0, 1, 1);
  expected.Set(2726, 2, 1);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFile(played.folders.work + "/vmr.lvl", bytes));
  const Level saved = ReadLevelBytes(bytes, 5453);
  for (int c = 0; c < 5453; ++c) {
    for (int r = 0; r < kRows; ++r) {
      if (saved.Get(c, r) != expected.Get(c, r))
        ADD_FAILURE() << "cell (" << c << ", " << r << ") holds " << int(saved.Get(c, r));
    }
  }
  if (!testing::Test::HasFailure()) fs::remove_all(played.folders.root);
}

}  // namespace
}  // namespace e2e
