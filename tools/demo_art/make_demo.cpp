// Writes the demo art and level into a folder: "EX.BMP" (the tile sheet and
// the palette), "EDIT.BMP" (the cursor), "length.txt" and "vmr.lvl".
// Usage: make_demo FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTileSize = 32;
constexpr int kTilesPerRow = 20;
constexpr int kSheetWidth = 640;
constexpr int kSheetHeight = 480;
constexpr int kTileCount = 300;
constexpr int kImagesWidth = 110;
constexpr int kImagesHeight = 32;
constexpr int kLevelWidth = 100;
constexpr int kLevelHeight = 12;

// Palette layout.
constexpr uint8_t kBlack = 0;
constexpr uint8_t kRed = 1;  // the tile sheet's transparent colour
constexpr uint8_t kFirstGrey = 2;
constexpr int kGreyCount = 15;  // 17, 34, ... 255
constexpr uint8_t kWhite = kFirstGrey + kGreyCount - 1;
constexpr uint8_t kFirstRamp = 17;
constexpr int kHueCount = 14;
constexpr int kShadeCount = 16;
constexpr uint8_t kFaintMark = 254;
constexpr uint8_t kBackground = 255;  // the editor fills the screen with it

struct Color {
  uint8_t red, green, blue;
};

struct Image {
  int width;
  int height;
  std::vector<uint8_t> pixels;  // row after row, top row first
};

enum DemoResult { kDemoOk = 0, kDemoWriteFailed = 1, kDemoBadPalette = 3 };

Image MakeImage(int width, int height, uint8_t fill) {
  return Image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, fill)};
}

void SetPixel(Image& image, int x, int y, uint8_t index) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  image.pixels[static_cast<size_t>(y) * image.width + x] = index;
}

void FillRect(Image& image, int left, int top, int width, int height, uint8_t index) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) SetPixel(image, x, y, index);
  }
}

Color HsvColor(double hue, double saturation, double value) {
  double c = value * saturation;
  double h = std::fmod(hue, 360.0) / 60.0;
  double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = c, g = x;
  } else if (h < 2) {
    r = x, g = c;
  } else if (h < 3) {
    g = c, b = x;
  } else if (h < 4) {
    g = x, b = c;
  } else if (h < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  double m = value - c;
  auto channel = [m](double v) { return static_cast<uint8_t>(std::lround((v + m) * 255.0)); };
  return Color{channel(r), channel(g), channel(b)};
}

uint8_t RampIndex(int hue, int shade) { return static_cast<uint8_t>(kFirstRamp + hue * kShadeCount + shade); }

// Black, pure red and white first, then greys, fourteen hue ramps of sixteen
// shades from dark to light, and the editor's grey-blue background last.
std::vector<Color> MakePalette() {
  std::vector<Color> palette(256, Color{0, 0, 0});
  palette[kBlack] = Color{0, 0, 0};
  palette[kRed] = Color{255, 0, 0};
  for (int k = 0; k < kGreyCount; ++k) {
    uint8_t v = static_cast<uint8_t>(17 * (k + 1));
    palette[kFirstGrey + k] = Color{v, v, v};
  }
  static constexpr double kHues[kHueCount] = {8, 28, 45, 60, 95, 130, 160, 180, 198, 215, 235, 260, 290, 325};
  for (int hue = 0; hue < kHueCount; ++hue) {
    for (int shade = 0; shade < kShadeCount; ++shade) {
      double value = 0.16 + 0.84 * shade / (kShadeCount - 1);
      double saturation = shade < 12 ? 0.68 : 0.68 - 0.12 * (shade - 11);
      palette[RampIndex(hue, shade)] = HsvColor(kHues[hue], saturation, value);
    }
  }
  // Spare entries between the ramps and the background: dusky blues.
  for (int i = RampIndex(kHueCount, 0); i < kFaintMark; ++i) {
    int k = i - RampIndex(kHueCount, 0);
    palette[i] =
        Color{static_cast<uint8_t>(60 + 12 * k), static_cast<uint8_t>(70 + 12 * k), static_cast<uint8_t>(100 + 10 * k)};
  }
  palette[kFaintMark] = Color{58, 66, 90};
  palette[kBackground] = Color{40, 46, 64};
  return palette;
}

// Every entry distinct, so that matching a colour to the palette gives back
// the index it came from; the two key colours must match themselves.
bool PaletteIsUsable(const std::vector<Color>& palette) {
  for (size_t i = 0; i < palette.size(); ++i) {
    for (size_t j = i + 1; j < palette.size(); ++j) {
      const Color& a = palette[i];
      const Color& b = palette[j];
      if (a.red == b.red && a.green == b.green && a.blue == b.blue) return false;
    }
  }
  return true;
}

// A 3 x 5 pixel font of the ten digits, one row of three bits a line.
constexpr uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int kDigitScale = 2;
constexpr int kDigitWidth = 3 * kDigitScale;
constexpr int kDigitHeight = 5 * kDigitScale;
constexpr int kDigitGap = 2;

void DrawDigit(Image& image, int left, int top, int digit, uint8_t index) {
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 3; ++column) {
      if ((kDigitRows[digit][row] >> (2 - column) & 1) == 0) continue;
      FillRect(image, left + column * kDigitScale, top + row * kDigitScale, kDigitScale, kDigitScale, index);
    }
  }
}

// The number centred in the tile, with a dark shadow so it reads on any shade.
void DrawNumber(Image& image, int tileLeft, int tileTop, int number, uint8_t ink, uint8_t shadow) {
  std::string text = std::to_string(number);
  int width = static_cast<int>(text.size()) * (kDigitWidth + kDigitGap) - kDigitGap;
  int left = tileLeft + (kTileSize - width) / 2;
  int top = tileTop + (kTileSize - kDigitHeight) / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    int x = left + static_cast<int>(i) * (kDigitWidth + kDigitGap);
    DrawDigit(image, x + 1, top + 1, text[i] - '0', shadow);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    int x = left + static_cast<int>(i) * (kDigitWidth + kDigitGap);
    DrawDigit(image, x, top, text[i] - '0', ink);
  }
}

// Even tiles are solid bevelled blocks with one of four textures; odd tiles
// are shapes on the transparent colour (a rounded square, a disc or a
// diamond), so some tiles show the background through them.
void DrawTile(Image& sheet, int n) {
  int left = kTileSize * (n % kTilesPerRow);
  int top = kTileSize * (n / kTilesPerRow);
  if (n == 0) {
    // The empty tile: transparent but for a faint cross at its centre, so an
    // empty level shows a quiet grid of dots.
    FillRect(sheet, left, top, kTileSize, kTileSize, kRed);
    FillRect(sheet, left + 15, top + 14, 2, 4, kFaintMark);
    FillRect(sheet, left + 14, top + 15, 4, 2, kFaintMark);
    return;
  }
  int hue = n % kHueCount;
  int shade = 6 + (n / kHueCount) % 4;
  uint8_t fill = RampIndex(hue, shade);
  uint8_t light = RampIndex(hue, shade + 4);
  uint8_t dark = RampIndex(hue, shade - 4);
  uint8_t darkest = RampIndex(hue, 0);
  int style = (n / 2) % 4;
  if (n % 2 == 0) {
    FillRect(sheet, left, top, kTileSize, kTileSize, fill);
    for (int y = 2; y < kTileSize - 2; ++y) {
      for (int x = 2; x < kTileSize - 2; ++x) {
        bool mark =
            (style == 1 && x % 6 == 3 && y % 6 == 3) || (style == 2 && (x + y) % 8 < 2) || (style == 3 && y % 6 < 1);
        if (mark) SetPixel(sheet, left + x, top + y, RampIndex(hue, shade - 1));
      }
    }
    FillRect(sheet, left, top, kTileSize, 2, light);
    FillRect(sheet, left, top, 2, kTileSize, light);
    FillRect(sheet, left, top + kTileSize - 2, kTileSize, 2, dark);
    FillRect(sheet, left + kTileSize - 2, top, 2, kTileSize, dark);
  } else {
    FillRect(sheet, left, top, kTileSize, kTileSize, kRed);
    for (int y = 0; y < kTileSize; ++y) {
      for (int x = 0; x < kTileSize; ++x) {
        // Twice the offset from the centre, so the shapes are symmetric.
        int dx = std::abs(2 * x - (kTileSize - 1));
        int dy = std::abs(2 * y - (kTileSize - 1));
        int kind = style % 3;
        bool inside = false;
        bool edge = false;
        if (kind == 0) {
          int cx = std::max(0, dx - 18);
          int cy = std::max(0, dy - 18);
          int r2 = cx * cx + cy * cy;
          inside = dx <= 26 && dy <= 26 && r2 <= 64;
          edge = inside && (dx >= 23 || dy >= 23 || r2 > 30);
        } else if (kind == 1) {
          int r2 = dx * dx + dy * dy;
          inside = r2 <= 27 * 27;
          edge = inside && r2 > 23 * 23;
        } else {
          inside = dx + dy <= 31;
          edge = inside && dx + dy > 26;
        }
        if (inside) SetPixel(sheet, left + x, top + y, edge ? dark : fill);
      }
    }
  }
  DrawNumber(sheet, left, top, n, kWhite, darkest);
}

Image MakeTileSheet() {
  Image sheet = MakeImage(kSheetWidth, kSheetHeight, kRed);
  for (int n = 0; n < kTileCount; ++n) DrawTile(sheet, n);
  return sheet;
}

// The arrow cursor, hot spot at its top-left pixel: '#' outline, '.' fill.
constexpr const char* kArrow[] = {
    "#",         "##",        "#.#",        "#..#",        "#...#",        "#....#",   "#.....#",
    "#......#",  "#.......#", "#........#", "#.........#", "#......#####", "#...#..#", "#..##..#",
    "#.#  #..#", "##   #..#", "#     #..#", "      #..#",  "       ##",
};

Image MakeEditorImages() {
  // Black is the images' transparent colour.
  Image images = MakeImage(kImagesWidth, kImagesHeight, kBlack);
  const uint8_t outline = kFirstGrey + 1;  // dark grey: black would vanish
  for (int y = 0; y < static_cast<int>(sizeof kArrow / sizeof kArrow[0]); ++y) {
    for (int x = 0; kArrow[y][x] != '\0'; ++x) {
      char c = kArrow[y][x];
      if (c == '#') SetPixel(images, kTileSize + x, y, outline);
      if (c == '.') SetPixel(images, kTileSize + x, y, kWhite);
    }
  }
  return images;
}

void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// An uncompressed bottom-up 8-bit BMP with a 40-byte information header and
// a full 256-entry colour table.
bool WriteBmp8(const std::string& path, const Image& image, const std::vector<Color>& palette) {
  const uint32_t rowSize = (static_cast<uint32_t>(image.width) + 3) & ~3u;
  const uint32_t pixelOffset = 14 + 40 + 256 * 4;
  const uint32_t imageSize = rowSize * static_cast<uint32_t>(image.height);
  std::vector<uint8_t> out;
  out.reserve(pixelOffset + imageSize);
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, pixelOffset + imageSize);
  PutLe32(out, 0);
  PutLe32(out, pixelOffset);
  PutLe32(out, 40);
  PutLe32(out, static_cast<uint32_t>(image.width));
  PutLe32(out, static_cast<uint32_t>(image.height));
  PutLe16(out, 1);  // planes
  PutLe16(out, 8);  // bits per pixel
  PutLe32(out, 0);  // no compression
  PutLe32(out, imageSize);
  PutLe32(out, 2835);  // 72 dots per inch
  PutLe32(out, 2835);
  PutLe32(out, 256);  // colours used
  PutLe32(out, 0);    // all important
  for (const Color& color : palette) {
    out.push_back(color.blue);
    out.push_back(color.green);
    out.push_back(color.red);
    out.push_back(0);
  }
  for (int y = image.height - 1; y >= 0; --y) {
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    out.insert(out.end(), row, row + image.width);
    out.insert(out.end(), rowSize - image.width, 0);
  }
  return WriteFile(path, out);
}

// A short run: ground along the bottom two rows with two gaps, a few
// platforms and things standing on them, all from tiles 1 to 40.
std::vector<uint8_t> MakeLevel() {
  std::vector<uint8_t> cells(kLevelWidth * kLevelHeight, 0);  // column after column
  auto set = [&cells](int column, int row, int tile) {
    cells[static_cast<size_t>(column) * kLevelHeight + row] = static_cast<uint8_t>(tile);
  };
  for (int column = 0; column < kLevelWidth; ++column) {
    if ((column >= 30 && column <= 32) || (column >= 61 && column <= 63)) continue;
    set(column, 10, 2);
    set(column, 11, 4);
  }
  struct Platform {
    int column, row, length, tile;
  };
  static constexpr Platform kPlatforms[] = {
      {5, 7, 5, 6}, {13, 5, 4, 8}, {28, 7, 7, 10}, {42, 4, 6, 12}, {58, 7, 8, 6}, {72, 5, 5, 14}, {84, 7, 6, 8},
  };
  for (const Platform& p : kPlatforms) {
    for (int i = 0; i < p.length; ++i) set(p.column + i, p.row, p.tile);
  }
  // Pillars standing on the ground.
  for (int row = 8; row <= 9; ++row) {
    set(21, row, 16);
    set(50, row, 16);
    set(51, row, 16);
    set(93, row, 18);
  }
  set(50, 7, 20);
  set(51, 7, 20);
  // Things to collect and to avoid.
  static constexpr int kThings[][3] = {
      {7, 6, 1},  {15, 4, 3}, {25, 9, 21}, {31, 6, 5},  {44, 3, 23}, {46, 3, 23}, {55, 9, 25},
      {61, 6, 7}, {74, 4, 9}, {80, 9, 27}, {87, 6, 11}, {96, 9, 39}, {97, 9, 40},
  };
  for (const auto& thing : kThings) set(thing[0], thing[1], thing[2]);
  cells.push_back(0xFF);
  return cells;
}

int MakeDemo(const std::string& folder) {
  std::vector<Color> palette = MakePalette();
  if (!PaletteIsUsable(palette)) return kDemoBadPalette;
  std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string settings = std::to_string(kLevelWidth) + " vmr.lvl\n";
  bool ok = WriteBmp8(prefix + "EX.BMP", MakeTileSheet(), palette) &&
            WriteBmp8(prefix + "EDIT.BMP", MakeEditorImages(), palette) &&
            WriteFile(prefix + "length.txt", std::vector<uint8_t>(settings.begin(), settings.end())) &&
            WriteFile(prefix + "vmr.lvl", MakeLevel());
  return ok ? kDemoOk : kDemoWriteFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo FOLDER\n");
    return 2;
  }
  int result = MakeDemo(argv[1]);
  if (result == kDemoBadPalette) std::fprintf(stderr, "make_demo: the palette has two equal entries\n");
  if (result == kDemoWriteFailed) std::fprintf(stderr, "make_demo: can't write the files into %s\n", argv[1]);
  return result;
}
