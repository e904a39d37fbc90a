// Fixtures, a small model of what the editor must show and save, and a runner
// for the shipped editor binary under its scripted backend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kRows = 12;
constexpr int kViewColumns = 19;
// Indices of the fixture palette: exact black is the editor images' key, exact
// pure red the tile sheet's key, and 255 is the background fill.
constexpr std::uint8_t kBlackIndex = 0;
constexpr std::uint8_t kRedIndex = 200;
constexpr std::uint8_t kFillIndex = 255;

struct Rgb {
  std::uint8_t red, green, blue;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row after row, top row first

  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Cell {
  int column, row, value;
};

// A 640 x 480 picture as a dump holds it: palette indices plus the colour table.
struct Frame {
  Image image;
  std::vector<Rgb> palette;
};

std::vector<Rgb> FixturePalette();
// Entry i of the palette the editor uses where a bitmap gives none: rrrgggbb.
Rgb DefaultPaletteColour(int index);
// The fixture sheet's palette index at (x, y) of 640 x 480.
std::uint8_t TileSheetIndex(int x, int y);
Image MakeTileSheet();
Image MakeEditorImages();
std::uint8_t LevelPatternByte(int column, int row);
std::vector<std::uint8_t> MakeLevelFile(int width);

// A 1-, 4- or 8-bit BMP whose colour table holds `table` and nothing more, as
// image tools write a sheet of few colours; WriteBitmap8 with a whole palette.
void WriteIndexedBitmap(const std::string& path, const Image& image, const std::vector<Rgb>& table, int bits);
void WriteBitmap8(const std::string& path, const Image& image, const std::vector<Rgb>& palette);

// Bitmaps without a colour table, as image tools write them.
enum class DirectFormat {
  Rgb24,          // 40-byte header
  Rgb32V4,        // 108-byte header, bit-field masks in byte order R, G, B, A
  Rgb32V5,        // 124-byte header, the same masks
  Rgb16Masks565,  // 40-byte header followed by bit-field masks 5-6-5
  Rgb16,          // 40-byte header, no masks: 5-5-5
};
// Writes width x height pixels of colour(x, y); 16-bit formats keep the top
// bits of each channel, 32-bit ones carry an alpha byte that varies.
void WriteDirectBitmap(const std::string& path, int width, int height, Rgb (*colour)(int x, int y),
                       DirectFormat format);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteTextFile(const std::string& path, const std::string& text);
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes);
// Empty on success, otherwise why the file is no dump.
std::string ReadDump(const std::string& path, Frame& frame);

// The level as the editor holds it: `width` columns of 12 rows.
struct Level {
  int width = 0;
  std::vector<std::uint8_t> cells;  // column after column, like the file

  std::uint8_t Get(int column, int row) const { return cells[static_cast<std::size_t>(column) * kRows + row]; }
  void Set(int column, int row, int value) {
    cells[static_cast<std::size_t>(column) * kRows + row] = static_cast<std::uint8_t>(value & 0xFF);
  }
};

// Reads a level file the way the editor does: short files padded with 0,
// longer ones cut, and a narrower level without its end byte.
Level ReadLevelBytes(const std::vector<std::uint8_t>& file, int width);
std::vector<std::uint8_t> LevelFileBytes(const Level& level);

struct EditorView {
  int cursorX = 50;
  int cursorY = 50;
  int scrollColumn = 0;
  int selectedTile = 1;
};

Image ExpectedEditorFrame(const Image& sheet, const Image& editorImages, const Level& level, const EditorView& view,
                          std::uint8_t sheetKey = kRedIndex);
// The tile picker with the display palette `palette`: the sheet, the tiles
// that can't be picked dimmed, the selected tile framed, the number of the
// tile under the cursor beside it, and the cursor. The number is drawn with
// the editor's own font (edit/small_font.h): what is judged is the number and
// where it stands, not the glyphs' shapes.
Image ExpectedPickerFrame(const Image& sheet, const Image& editorImages, const std::vector<Rgb>& palette, int cursorX,
                          int cursorY, int selectedTile);
// Empty when equal; otherwise the number of differing pixels and the first few.
std::string CompareImages(const Image& expected, const Image& actual);

struct RunResult {
  int exitStatus = -1;
  std::string standardError;
  double milliseconds = 0;
};

// Runs the editor in `workFolder` with the script, TMPDIR set to `tempFolder`
// and XDG_STATE_HOME to `outputFolder`/state.
// With a trace path, the run is traced for the calls that open or rename files.
// QUILLMOOR_DEBUG is unset unless `environment` (NAME=VALUE words) sets it.
// `arguments` are the editor's command line, as words for the shell.
RunResult RunEditor(const std::string& workFolder, const std::string& scriptPath, const std::string& tempFolder,
                    const std::string& outputFolder, const std::string& tracePath, const std::string& environment = "",
                    const std::string& arguments = "");
bool TracingAvailable();
// How often a traced run created, wrote or renamed onto the file `name`.
int CountWrites(const std::string& tracePath, const std::string& name);

std::vector<std::string> SplitLines(const std::string& text);

}  // namespace e2e
