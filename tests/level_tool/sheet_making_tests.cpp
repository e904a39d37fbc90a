// Tile sheets made as users make them: drawings saved by ImageMagick in the
// kinds drawing programs write, made into EX.BMP by the shipped level tool,
// then shown by the shipped editor, whose dump must show every pixel of the
// drawing in its colour over the background the sheet gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;
using e2e::Frame;
using e2e::Rgb;

constexpr int kViewWidth = 19 * 32;
constexpr int kViewHeight = 12 * 32;
constexpr int kLevelWidth = 100;

// ImageMagick, as a user runs it; the arguments are the shell's.
bool Convert(const Folder& folder, const std::string& arguments) {
  return std::system(("cd '" + folder.path + "' && convert " + arguments + " 2>/dev/null").c_str()) == 0;
}

struct Drawing {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The drawing's pixels as ImageMagick reads them, 8 bits a channel.
bool ReadDrawing(const Folder& folder, const std::string& name, Drawing& drawing) {
  const std::string size = folder.At("size.txt");
  if (!Convert(folder, "'" + name + "' -format '%w %h' info:- > size.txt")) return false;
  if (std::sscanf(ReadText(size).c_str(), "%d %d", &drawing.width, &drawing.height) != 2) return false;
  if (!Convert(folder, "'" + name + "' -depth 8 RGBA:drawing.rgba")) return false;
  const std::string bytes = ReadText(folder.At("drawing.rgba"));
  drawing.rgba.assign(bytes.begin(), bytes.end());
  return drawing.rgba.size() == static_cast<size_t>(drawing.width) * drawing.height * 4;
}

// Cell (c, r) holds tile (r x 19 + c) mod 240, so the view shows sheet rows
// 0 to 11 throughout.
int TileAt(int column, int row) { return (row * 19 + column) % 240; }

void WriteLevelFolder(const Folder& folder) {
  std::string level;
  for (int c = 0; c < kLevelWidth; ++c) {
    for (int r = 0; r < 12; ++r) level += static_cast<char>(TileAt(c % 19, r));
  }
  level += '\xFF';
  WriteText(folder.At("vmr.lvl"), level);
  WriteText(folder.At("length.txt"), "100 vmr.lvl\n");
  fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/EDIT.BMP", folder.At("EDIT.BMP"));
}

// The editor's first frame in the folder.
std::string DumpFirstFrame(const Folder& folder, Frame& frame) {
  WriteText(folder.At("script.txt"), "wait 1\ndump " + folder.At("frame.bmp") + "\n");
  fs::create_directories(folder.At("tmp"));
  e2e::RunResult run = e2e::RunEditor(folder.path, folder.At("script.txt"), folder.At("tmp"), folder.path, "");
  if (run.exitStatus != 0) return "the editor failed: " + run.standardError;
  return e2e::ReadDump(folder.At("frame.bmp"), frame);
}

int Distance(const Rgb& a, const Rgb& b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

std::string Show(const Rgb& c) {
  return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + ")";
}

// Every view pixel outside the cursor shows the drawing's pixel of its tile
// (opaque pure red as (254, 0, 0)), or the background where the drawing is
// transparent or ends. Colours merged from a drawing of many are allowed
// within `tolerance` (a squared distance). Empty, or the first few misses.
std::string CompareView(const Drawing& drawing, const Frame& frame, const Rgb& background, int tolerance) {
  int misses = 0;
  std::string first;
  for (int y = 0; y < kViewHeight; ++y) {
    for (int x = 0; x < kViewWidth; ++x) {
      if (x >= 50 && x < 82 && y >= 50 && y < 82) continue;  // the cursor
      const int tile = TileAt(x / 32, y / 32);
      const int sx = tile % 20 * 32 + x % 32, sy = tile / 20 * 32 + y % 32;
      Rgb want = background;
      if (sx < drawing.width && sy < drawing.height) {
        const std::uint8_t* p = drawing.rgba.data() + (static_cast<size_t>(sy) * drawing.width + sx) * 4;
        if (p[3] >= 128) want = p[0] == 255 && p[1] == 0 && p[2] == 0 ? Rgb{254, 0, 0} : Rgb{p[0], p[1], p[2]};
      }
      const Rgb got = frame.palette[frame.image.At(x, y)];
      if (Distance(want, got) <= tolerance) continue;
      if (++misses <= 4)
        first += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + Show(got) + " not " + Show(want);
    }
  }
  return misses == 0 ? "" : std::to_string(misses) + " pixels differ:" + first;
}

struct Row {
  const char* what;
  std::string draw;     // ImageMagick's arguments, writing drawing.png
  std::string options;  // of the sheet command
  Rgb background;       // palette entry 255 as the sheet must give it
  int tolerance;        // 0: each colour exactly
  std::string note;     // a part of standard error, or empty
};

TEST(SheetFromDrawings, EditorShowsEachDrawingOverItsBackground) {
  const std::string shapes =
      "-fill '#1E90FF' -draw 'circle 100,100 160,100' -fill '#228B22' "
      "-draw 'rectangle 300,64 420,300' -fill '#FFD700' -draw 'polygon 500,10 630,200 470,380'";
  const Row rows[] = {
      {"8-bit palette, transparency by tRNS",
       "-size 640x480 xc:none " + shapes + " PNG8:drawing.png",
       "--background '#102030'",
       {16, 32, 48},
       0,
       ""},
      {"24 bits, opaque, the background from its edges",
       "-size 640x480 xc:'#F0E68C' -fill '#8B4513' -draw 'rectangle 32,32 95,95' PNG24:drawing.png",
       "",
       {240, 230, 140},
       0,
       ""},
      {"32 bits with anti-aliased alpha, transparent edges",
       "-size 640x480 xc:none " + shapes + " PNG32:drawing.png",
       "--background 30,144,255",
       {30, 144, 255},
       0,
       ""},
      {"16 bits a channel with alpha",
       "-size 640x480 xc:none " + shapes + " -depth 16 PNG64:drawing.png",
       "",
       {255, 255, 255},
       0,
       ""},
      {"grey with alpha",
       "-size 640x480 xc:none -fill '#505050' -draw 'circle 320,240 420,240' -colorspace Gray "
       "PNG:drawing.png",
       "",
       {255, 255, 255},
       0,
       ""},
      {"1,000 colours",
       "-size 40x25 xc:black -channel R -fx 'i*6/255' -channel G -fx 'j*10/255' -channel B -fx '(i+j)*4/255' "
       "+channel -scale 1600% PNG24:drawing.png",
       "--background '#000000'",
       {0, 0, 0},
       24 * 24,
       "has 1000 colours"},
      {"opaque pure red",
       "-size 640x480 xc:'#00FF00' -fill red -draw 'rectangle 0,0 63,63' PNG24:drawing.png",
       "",
       {0, 255, 0},
       0,
       "4096 opaque pixels of drawing.png are pure red"},
      {"smaller than a sheet",
       "-size 200x100 xc:none -fill '#4682B4' -draw 'rectangle 10,10 50,50' PNG32:drawing.png",
       "",
       {255, 255, 255},
       0,
       "drawing.png is 200 x 100 pixels; it is at the top left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Folder folder;
    ASSERT_TRUE(Convert(folder, row.draw)) << "ImageMagick could not draw: " << row.draw;
    Drawing drawing;
    ASSERT_TRUE(ReadDrawing(folder, "drawing.png", drawing));
    WriteLevelFolder(folder);
    ToolResult tool = RunTool(folder, "sheet drawing.png " + row.options);
    ASSERT_EQ(tool.exitStatus, 0) << tool.err;
    EXPECT_NE(tool.out.find("EX.BMP written from drawing.png"), std::string::npos) << tool.out;
    if (!row.note.empty()) {
      EXPECT_NE(tool.err.find(row.note), std::string::npos) << tool.err;
    } else {
      EXPECT_EQ(tool.err.find("pure red"), std::string::npos) << tool.err;
    }
    EXPECT_EQ(tool.err.find("can differ from the drawing") != std::string::npos, row.tolerance > 0) << tool.err;
    Frame frame;
    ASSERT_EQ(DumpFirstFrame(folder, frame), "");
    EXPECT_EQ(Show(frame.palette[255]), Show(row.background));
    EXPECT_EQ(CompareView(drawing, frame, row.background, row.tolerance), "");
  }
}

// An 8-bit BMP with the old 12-byte header, as ImageMagick's BMP2 writes it:
// its three-byte colour entries are the palette, and every pixel shows in
// its own colour.
TEST(SheetFromDrawings, TwelveByteHeaderGivesItsOwnColours) {
  Folder folder;
  ASSERT_TRUE(Convert(folder, "-size 640x480 gradient:'#203040'-'#E0A060' -colors 16 -type palette BMP2:EX.BMP"));
  const std::string sheet = ReadText(folder.At("EX.BMP"));
  ASSERT_GT(sheet.size(), 26u + 16 * 3);
  ASSERT_EQ(static_cast<unsigned char>(sheet[14]), 12);  // the header's size
  const int bits = static_cast<unsigned char>(sheet[24]);
  ASSERT_LE(bits, 8);
  Drawing drawing;
  ASSERT_TRUE(ReadDrawing(folder, "EX.BMP", drawing));
  WriteLevelFolder(folder);
  Frame frame;
  ASSERT_EQ(DumpFirstFrame(folder, frame), "");
  for (int i = 0; i < (1 << bits) && i < 256; ++i) {
    const auto* entry = reinterpret_cast<const unsigned char*>(sheet.data() + 26 + 3 * i);
    EXPECT_EQ(Show(frame.palette[i]), Show(Rgb{entry[2], entry[1], entry[0]})) << "entry " << i;
  }
  // The entries past the table keep the default palette, so the background
  // is its white.
  EXPECT_EQ(CompareView(drawing, frame, Rgb{255, 255, 255}, 0), "");
}

}  // namespace
}  // namespace level_tool_test
