/*
 * End-to-end checks get their inputs and their verdicts here. Patterned palettes, images and
 * levels are generated and written out as files, RunEditor starts the editor on them through a
 * shell, and ReadDump turns the bitmap it leaves into a Frame. ExpectedEditorFrame and
 * ExpectedPickerFrame paint independently what the screen should hold, and CompareImages reports
 * where the two part. CountWrites works on the trace of a run, so RunEditor needs a trace path
 * first, and TracingAvailable tells whether one can be had. The functions share no state beyond
 * the files they pass along.
 */
#include "tests/e2e/harness.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "edit/small_font.h"

namespace e2e {

std::vector<Rgb> FixturePalette() {
  // 256 distinct colours, so every pixel written with an entry's colour maps
  // back to that very index.
  std::vector<Rgb> palette(256);
  // Red plus green is 255 in each generated entry, so none equals the black set below, and the
  // entry with red 255 has blue 251, so it differs from the pure red too.
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>((i * 5) & 0xFF)};
  }
  palette[kBlackIndex] = {0, 0, 0};
  palette[kRedIndex] = {255, 0, 0};
  return palette;
}

// Splits the index into 3 bits of red, 3 of green and 2 of blue, each stretched to 0 to 255. Index
// 100 is 011 001 00 in binary, which gives red 109, green 36 and blue 0.
Rgb DefaultPaletteColour(int index) {
  return {static_cast<std::uint8_t>(((index >> 5) & 7) * 255 / 7),
          static_cast<std::uint8_t>(((index >> 2) & 7) * 255 / 7), static_cast<std::uint8_t>((index & 3) * 255 / 3)};
}

// Tiles are 32 pixels square, 20 to a row, numbered from the top left. Pixel (33, 0) lies in tile
// 1 at tx 1, ty 0, so it gets 1 + 16 = 17.
std::uint8_t TileSheetIndex(int x, int y) {
  const int tile = (y / 32) * 20 + x / 32;
  const int tx = x % 32, ty = y % 32;
  // A key-coloured diagonal in every tile, the rest a pattern shifted per
  // tile; never the fill index, so the fill only shows where it belongs.
  if (tx == ty) return kRedIndex;
  // The remainder keeps the pattern within 1 to 253, so it can't yield 0, 254 or 255.
  return static_cast<std::uint8_t>(1 + (tile * 13 + tx * 3 + ty * 5) % 253);
}

Image MakeTileSheet() {
  Image sheet{kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenWidth * kScreenHeight)};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) sheet.pixels[y * kScreenWidth + x] = TileSheetIndex(x, y);
  }
  return sheet;
}

Image MakeEditorImages() {
  Image images{110, 32, std::vector<std::uint8_t>(110 * 32)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 110; ++x) {
      // The surroundings use 150 to 179 and the cursor 100 to 149 or the key, so a copy taken from
      // the wrong columns shows up as a wrong value.
      std::uint8_t value = static_cast<std::uint8_t>(150 + x % 30);
      if (x >= 32 && x < 64) {
        // The cursor: a lower triangle on the black key, so its full bottom row
        // and its single top-left pixel both show clipping.
        const int tx = x - 32;
        value = tx <= y ? static_cast<std::uint8_t>(100 + (tx + 2 * y) % 50) : kBlackIndex;
      }
      images.pixels[y * 110 + x] = value;
    }
  }
  return images;
}

// Numbers the cells down each column, then multiplies by 7 and keeps the low byte: cell 37 gives
// 259, stored as 3. As 7 is odd, 256 cells in a row all differ, which exposes shifted columns or
// rows.
std::uint8_t LevelPatternByte(int column, int row) { return static_cast<std::uint8_t>((column * kRows + row) * 7); }

// The file holds the cells column by column, then one 0xFF end byte, so its size is width * kRows
// + 1. ReadLevelBytes expects the same order.
std::vector<std::uint8_t> MakeLevelFile(int width) {
  std::vector<std::uint8_t> bytes;
  for (int c = 0; c < width; ++c) {
    for (int r = 0; r < kRows; ++r) bytes.push_back(LevelPatternByte(c, r));
  }
  bytes.push_back(0xFF);
  return bytes;
}

namespace {

// Appends the low byte first: 1078 in 4 bytes becomes 36 04 00 00 in hex. The size may be at most
// 4, since a 32-bit value can't be shifted by 32 or more.
void PutLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The reverse of PutLittle. It doesn't check bounds, so the caller must know that at + size lies
// within the data.
std::uint32_t GetLittle(const std::vector<std::uint8_t>& in, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return value;
}

}  // namespace

void WriteIndexedBitmap(const std::string& path, const Image& image, const std::vector<Rgb>& table, int bits) {
  // Bitmap rows are padded to a multiple of 4 bytes. A width of 110 at 8 bits is 880 bits, and
  // (880 + 31) / 32 * 4 gives 112 bytes.
  const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * bits + 31) / 32 * 4;
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per table
  // entry, so 256 entries put them at 1078, the place ReadDump checks for.
  const std::uint32_t offset = 54 + static_cast<std::uint32_t>(table.size()) * 4;
  const std::uint32_t pixelBytes = stride * static_cast<std::uint32_t>(image.height);
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLittle(out, offset + pixelBytes, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, offset, 4);
  PutLittle(out, 40, 4);
  PutLittle(out, static_cast<std::uint32_t>(image.width), 4);
  PutLittle(out, static_cast<std::uint32_t>(image.height), 4);  // positive: bottom-up
  PutLittle(out, 1, 2);
  PutLittle(out, static_cast<std::uint32_t>(bits), 2);
  PutLittle(out, 0, 4);
  PutLittle(out, pixelBytes, 4);
  PutLittle(out, 2835, 4);
  PutLittle(out, 2835, 4);
  // The entry count is written out, so a table may be shorter than the bit depth allows.
  PutLittle(out, static_cast<std::uint32_t>(table.size()), 4);
  PutLittle(out, 0, 4);
  for (const Rgb& entry : table) {
    out.push_back(entry.blue);
    out.push_back(entry.green);
    out.push_back(entry.red);
    out.push_back(0);
  }
  for (int y = image.height - 1; y >= 0; --y) {
    const std::size_t row = out.size();
    // The new row must start as zeros: the loop below ORs pixels into shared bytes, and the
    // padding at the end is left as it is.
    out.resize(row + stride, 0);
    for (int x = 0; x < image.width; ++x) {
      const int bit = x * bits;
      // The leftmost pixel takes the highest bits of a byte. At 4 bits, pixel 0 is shifted by 4
      // and pixel 1 by 0. A value wider than its bits would spill into the neighbour, so the image
      // must keep to the depth.
      out[row + bit / 8] |= static_cast<std::uint8_t>(image.At(x, y) << (8 - bits - bit % 8));
    }
  }
  WriteFile(path, out);
}

void WriteBitmap8(const std::string& path, const Image& image, const std::vector<Rgb>& palette) {
  WriteIndexedBitmap(path, image, palette, 8);
}

// Asks the callback for each pixel's colour and packs it as the format demands, with no colour
// table. The header size, the masks and the pixel packing all depend on the format and must agree,
// or a reader looks for pixels in the wrong place or swaps channels.
void WriteDirectBitmap(const std::string& path, int width, int height, Rgb (*colour)(int x, int y),
                       DirectFormat format) {
  const bool wide = format == DirectFormat::Rgb32V4 || format == DirectFormat::Rgb32V5;
  const bool narrow = format == DirectFormat::Rgb16Masks565 || format == DirectFormat::Rgb16;
  const int bits = wide ? 32 : narrow ? 16 : 24;
  const std::uint32_t infoSize = format == DirectFormat::Rgb32V4 ? 108 : format == DirectFormat::Rgb32V5 ? 124 : 40;
  // Only the 40-byte header needs its three masks appended; the V4 and V5 headers hold them
  // inside. The pixels thus start at 66 for Rgb16Masks565, 122 for V4, 138 for V5 and 54
  // otherwise.
  const std::uint32_t masksAfter = format == DirectFormat::Rgb16Masks565 ? 12 : 0;
  const std::uint32_t offset = 14 + infoSize + masksAfter;
  // Rounds the row up to 4 bytes: 5 pixels at 24 bits take 15 bytes and are stored as 16.
  const int stride = (width * bits / 8 + 3) / 4 * 4;
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * height);
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLittle(out, offset + pixelBytes, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, offset, 4);
  PutLittle(out, infoSize, 4);
  PutLittle(out, static_cast<std::uint32_t>(width), 4);
  PutLittle(out, static_cast<std::uint32_t>(height), 4);  // positive: bottom-up
  PutLittle(out, 1, 2);
  PutLittle(out, static_cast<std::uint32_t>(bits), 2);
  // Plain 16-bit pixels without masks mean 5-5-5 by the format's definition, so Rgb16 stays at 0
  // and is packed that way below.
  PutLittle(out, wide || masksAfter != 0 ? 3 : 0, 4);  // BI_BITFIELDS or BI_RGB
  PutLittle(out, pixelBytes, 4);
  PutLittle(out, 2835, 4);
  PutLittle(out, 2835, 4);
  PutLittle(out, 0, 4);
  PutLittle(out, 0, 4);
  if (wide) {
    PutLittle(out, 0x000000FF, 4);  // red in the first byte, unlike the usual order
    PutLittle(out, 0x0000FF00, 4);
    PutLittle(out, 0x00FF0000, 4);
    PutLittle(out, 0xFF000000, 4);
    PutLittle(out, 0x73524742, 4);  // "sRGB"
    out.resize(14 + infoSize, 0);   // end points, gamma and the V5 fields stay 0
  }
  if (masksAfter != 0) {
    PutLittle(out, 0xF800, 4);
    PutLittle(out, 0x07E0, 4);
    PutLittle(out, 0x001F, 4);
  }
  for (int y = height - 1; y >= 0; --y) {
    const std::size_t rowStart = out.size();
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      if (wide) {
        out.push_back(c.red);
        out.push_back(c.green);
        out.push_back(c.blue);
        // The value varies from pixel to pixel, so a reader that blended with it would give
        // visibly wrong colours.
        out.push_back(static_cast<std::uint8_t>(x * 7 + y));  // alpha, to be ignored
      } else if (format == DirectFormat::Rgb16Masks565) {
        // Green keeps 6 bits here and 5 in the next branch. The colour (200, 100, 50) becomes 25,
        // 25, 6 and packs to 52006; as 5-5-5 it is 25, 12, 6 and packs to 25990.
        PutLittle(out, static_cast<std::uint32_t>((c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3), 2);
      } else if (format == DirectFormat::Rgb16) {
        PutLittle(out, static_cast<std::uint32_t>((c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3), 2);
      } else {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
      }
    }
    out.resize(rowStart + static_cast<std::size_t>(stride), 0);
  }
  WriteFile(path, out);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteTextFile(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An empty file is a success with no bytes. When the file can't be opened, the vector keeps what
// it held.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Returns an empty string on success and otherwise the reason. The frame is filled only after all
// checks have passed, so a rejected dump leaves it untouched.
std::string ReadDump(const std::string& path, Frame& frame) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(path, bytes)) return "no dump written at " + path;
  // The size is 1078 bytes of headers and palette plus 640 * 480 pixels. Checking it first keeps
  // every fixed offset below within the data.
  if (bytes.size() != 308278) return "dump has " + std::to_string(bytes.size()) + " bytes, not 308278";
  if (bytes[0] != 'B' || bytes[1] != 'M') return "dump lacks the BM signature";
  if (GetLittle(bytes, 10, 4) != 1078 || GetLittle(bytes, 14, 4) != 40 || GetLittle(bytes, 18, 4) != 640 ||
      GetLittle(bytes, 22, 4) != 480 || GetLittle(bytes, 28, 2) != 8) {
    return "dump header is not 640 x 480 x 8 bits, bottom-up, pixels at 1078";
  }
  frame.palette.resize(256);
  for (int i = 0; i < 256; ++i) {
    // Palette entries are stored as blue, green, red and a spare byte, hence the reversed offsets.
    frame.palette[i] = {bytes[54 + i * 4 + 2], bytes[54 + i * 4 + 1], bytes[54 + i * 4]};
  }
  frame.image = Image{kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenWidth * kScreenHeight)};
  for (int row = 0; row < kScreenHeight; ++row) {
    // The first row in the file is the bottom of the picture, so row 0 goes to y 479.
    const int y = kScreenHeight - 1 - row;
    for (int x = 0; x < kScreenWidth; ++x) frame.image.pixels[y * kScreenWidth + x] = bytes[1078 + row * 640 + x];
  }
  return "";
}

// Fits a file to the wanted width: cells the file lacks stay 0 and surplus bytes are dropped.
Level ReadLevelBytes(const std::vector<std::uint8_t>& file, int width) {
  Level level{width, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * kRows, 0)};
  std::size_t cells = file.size();
  // A narrower level's end byte is no cell.
  if (cells % kRows == 1 && file.back() == 0xFF && cells / kRows < static_cast<std::size_t>(width)) --cells;
  // For a file of full width the end byte sits just past the last cell, so the first bound leaves
  // it out without the test above.
  for (std::size_t i = 0; i < level.cells.size() && i < cells; ++i) level.cells[i] = file[i];
  return level;
}

// Gives the bytes a saved level should have. Reading them back with ReadLevelBytes at the same
// width restores the cells.
std::vector<std::uint8_t> LevelFileBytes(const Level& level) {
  std::vector<std::uint8_t> bytes = level.cells;
  bytes.push_back(0xFF);
  return bytes;
}

namespace {

// The part of a 32 x 32 tile that falls on the screen, without the key pixels.
void DrawKeyedTile(Image& screen, const Image& source, int sourceLeft, int sourceTop, int x, int y, std::uint8_t key) {
  for (int dy = 0; dy < 32; ++dy) {
    for (int dx = 0; dx < 32; ++dx) {
      const int sx = x + dx, sy = y + dy;
      if (sx < 0 || sy < 0 || sx >= kScreenWidth || sy >= kScreenHeight) continue;
      const std::uint8_t value = source.At(sourceLeft + dx, sourceTop + dy);
      if (value != key) screen.pixels[sy * kScreenWidth + sx] = value;
    }
  }
}

void DrawSheetTile(Image& screen, const Image& sheet, int tile, int x, int y, std::uint8_t key) {
  // Turns a tile number into its place on the sheet: tile 25 is column 5 of row 1, at (160, 32).
  DrawKeyedTile(screen, sheet, 32 * (tile % 20), 32 * (tile / 20), x, y, key);
}

}  // namespace

// Paints back to front, so the order decides what wins: fill, level tiles, selected tile in the
// top right corner, cursor. Key pixels let the layer beneath show through, and the cursor always
// uses black as its key, whatever the sheet's key is.
Image ExpectedEditorFrame(const Image& sheet, const Image& editorImages, const Level& level, const EditorView& view,
                          std::uint8_t sheetKey) {
  Image screen{kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenWidth * kScreenHeight, kFillIndex)};
  for (int c = 0; c < kViewColumns; ++c) {
    for (int r = 0; r < kRows; ++r) {
      DrawSheetTile(screen, sheet, level.Get(view.scrollColumn + c, r), 32 * c, 32 * r, sheetKey);
    }
  }
  DrawSheetTile(screen, sheet, view.selectedTile, 608, 0, sheetKey);
  DrawKeyedTile(screen, editorImages, 32, 0, view.cursorX, view.cursorY, kBlackIndex);
  return screen;
}

namespace {

// The first palette entry nearest to the colour.
std::uint8_t Nearest(const std::vector<Rgb>& palette, int red, int green, int blue) {
  int best = 0;
  int bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    const int r = palette[i].red - red, g = palette[i].green - green, b = palette[i].blue - blue;
    const int distance = r * r + g * g + b * b;
    // The strict comparison keeps the lowest index on a tie, and the negative start makes entry 0
    // the first candidate. Squared distances reach at most 195075, well within an int.
    if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return static_cast<std::uint8_t>(best);
}

// The right and bottom edges are exclusive. Nothing is clipped, so the rectangle must lie on the
// screen.
void FillRect(Image& screen, int left, int top, int right, int bottom, std::uint8_t value) {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) screen.pixels[y * kScreenWidth + x] = value;
  }
}

}  // namespace

Image ExpectedPickerFrame(const Image& sheet, const Image& editorImages, const std::vector<Rgb>& palette, int cursorX,
                          int cursorY, int selectedTile) {
  const std::uint8_t dark = Nearest(palette, 0, 0, 0), light = Nearest(palette, 255, 255, 255);
  // The sheet is laid out just as the picker shows it, so a copy is the background. Its
  // key-coloured pixels stay visible here, unlike in the editor frame.
  Image screen = sheet;
  // Tile 0 and tiles 256 to 299 can't be picked: dark on every pixel whose
  // x + y is even.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const int tile = (y / 32) * 20 + x / 32;
      if ((tile == 0 || tile > 255) && (x + y) % 2 == 0) screen.pixels[y * kScreenWidth + x] = dark;
    }
  }
  // The selected tile framed: its outermost pixels dark, the two rings inside them light.
  const int left = 32 * (selectedTile % 20), top = 32 * (selectedTile / 20);
  for (int y = top; y < top + 32; ++y) {
    for (int x = left; x < left + 32; ++x) {
      // Distance to the nearest edge of the tile: 0 is the outermost ring, 1 and 2 are the light
      // ones. A pixel 5 from the left and 1 from the top counts as 1.
      const int fromEdge = std::min(std::min(x - left, left + 31 - x), std::min(y - top, top + 31 - y));
      if (fromEdge < 3) screen.pixels[y * kScreenWidth + x] = fromEdge == 0 ? dark : light;
    }
  }
  // The number of the tile under the cursor: light digits at twice the font's
  // size on a dark box, 2 pixels of margin, 20 pixels right of and below the
  // cursor's point, or 4 pixels left of it or above it where it would not fit.
  const std::string number = std::to_string((cursorY / 32) * 20 + cursorX / 32);
  // A digit takes 12 pixels including a 2-pixel gap, which the last one doesn't need; 4 is the
  // margin on both sides. Three digits make a box 38 wide and 18 high.
  const int width = static_cast<int>(number.size()) * 12 - 2 + 4, height = 14 + 4;
  int x = cursorX + 20, y = cursorY + 20;
  // Each axis flips on its own. With the cursor at (620, 470) the number is 299, and the box moves
  // from (640, 490) to (578, 448), ending 4 pixels short of the cursor both ways.
  if (x + width > kScreenWidth) x = cursorX - width - 4;
  if (y + height > kScreenHeight) y = cursorY - height - 4;
  FillRect(screen, x, y, x + width, y + height, dark);
  DrawText(screen.pixels.data(), kScreenWidth, x + width, y + height, x + 2, y + 2, number.c_str(), light, 2);
  // The cursor is drawn last, so it covers whatever lies beneath it, the number box included.
  DrawKeyedTile(screen, editorImages, 32, 0, cursorX, cursorY, kBlackIndex);
  return screen;
}

// An empty result means equal images. Otherwise it gives the count of all differing pixels but
// spells out only the first 8 in reading order, so that a wholly wrong frame still makes a short
// message.
std::string CompareImages(const Image& expected, const Image& actual) {
  if (expected.width != actual.width || expected.height != actual.height) return "sizes differ";
  int differing = 0;
  std::ostringstream first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (expected.At(x, y) == actual.At(x, y)) continue;
      if (differing < 8) {
        first << " (" << x << "," << y << ") expected " << int(expected.At(x, y)) << " got " << int(actual.At(x, y))
              << ";";
      }
      ++differing;
    }
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " pixels differ, first:" + first.str();
}

// Runs the editor to its end and collects status, time and error output. The folders are used
// after the cd, while the error file is read back from the caller's own folder, so pass absolute
// paths. Paths go in single quotes and can't contain one; environment and arguments are left for
// the shell to split, so they may hold several words.
RunResult RunEditor(const std::string& workFolder, const std::string& scriptPath, const std::string& tempFolder,
                    const std::string& outputFolder, const std::string& tracePath, const std::string& environment,
                    const std::string& arguments) {
  const std::string errorPath = outputFolder + "/stderr.txt";
  const std::string tracer =
      tracePath.empty() ? ""
                        : "strace -f -qq -y -s 512 -e trace=open,openat,creat,rename,renameat,renameat2,linkat -o '" +
                              tracePath + "' ";
  // The kill guards the table against a hang; a message box never blocks here.
  // The user's own state (rescues) goes to the run's output folder, never
  // to the home of whoever runs the tests.
  const std::string command = "cd '" + workFolder + "' && TMPDIR='" + tempFolder + "' XDG_STATE_HOME='" + outputFolder +
                              "/state' QUILLMOOR_SCRIPT='" + scriptPath + "' env -u QUILLMOOR_DEBUG " + environment +
                              " timeout -s KILL 120 " + tracer + "'" QUILLMOOR_EDITOR_PATH "' " + arguments + " >'" +
                              outputFolder + "/stdout.txt' 2>'" + errorPath + "'";
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  // The time covers the shell, timeout and, when used, strace as well as the editor.
  result.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Real exit statuses run from 0 to 255, so -1 stands apart for a command that didn't exit
  // normally.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<std::uint8_t> bytes;
  // If the error file can't be opened, the vector stays empty and so does standardError.
  ReadFile(errorPath, bytes);
  result.standardError.assign(bytes.begin(), bytes.end());
  return result;
}

bool TracingAvailable() {
  // LeakSanitizer can't run under a tracer, so sanitized runs go untraced;
  // and strace -f would follow wine's server too, not only the editor.
#if defined(__SANITIZE_ADDRESS__) || defined(QUILLMOOR_EDITOR_UNDER_WINE)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  // When strace isn't installed the shell returns a nonzero status, which makes this false.
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

namespace {

// The quoted strings of one traced call, without strace's escapes.
// The folder a traced call's name is relative to, when a folder's
// descriptor comes right before it (strace -y writes "4</work/sub>, ").
std::string FolderBefore(const std::string& line, std::size_t quote) {
  if (quote < 4 || line.compare(quote - 3, 3, ">, ") != 0) return "";
  const std::size_t open = line.rfind('<', quote - 3);
  if (open == std::string::npos || open == 0 || !std::isdigit(static_cast<unsigned char>(line[open - 1]))) return "";
  return line.substr(open + 1, quote - 3 - open - 1) + "/";
}

std::vector<std::string> QuotedArguments(const std::string& line) {
  std::vector<std::string> quoted;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '"') continue;
    std::string text = FolderBefore(line, at);
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      // An escaped quote must not end the string, so the character after a backslash is taken as
      // it stands.
      if (line[at] == '\\' && at + 1 < line.size()) ++at;
      text += line[at];
    }
    quoted.push_back(text);
  }
  return quoted;
}

// The slash before the name matters: "/work/a.dat" matches "a.dat", but "/work/xa.dat" doesn't.
bool NamesFile(const std::string& path, const std::string& name) {
  return path == name || path == "./" + name || path.ends_with("/" + name);
}

}  // namespace

// Counts successful-looking opens for writing and renames onto the name, not single write calls.
// Writing "a.tmp" and renaming it to "a.dat" counts once for "a.dat". An unreadable trace gives
// -1, to tell it from no writes.
int CountWrites(const std::string& tracePath, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(tracePath, bytes)) return -1;
  int writes = 0;
  for (const std::string& line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
    // With several processes traced, strace may split a call into an unfinished line and a resumed
    // one. Only the first half is counted, so the call isn't counted twice.
    if (line.find(" = -1") != std::string::npos || line.find("resumed>") != std::string::npos) continue;
    const std::vector<std::string> quoted = QuotedArguments(line);
    if (quoted.empty()) continue;
    if (line.find("rename") != std::string::npos) {
      // The last quoted string of a rename is its target; moving the file away doesn't count as
      // writing it.
      if (NamesFile(quoted.back(), name)) ++writes;
    } else if (line.find("creat(") != std::string::npos || line.find("O_WRONLY") != std::string::npos ||
               line.find("O_RDWR") != std::string::npos || line.find("O_TRUNC") != std::string::npos) {
      if (NamesFile(quoted.front(), name)) ++writes;
    }
  }
  return writes;
}

// A newline at the very end adds no empty line, while blank lines between others are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace e2e
