// Tile sheets and editor images as users make them, through the shipped
// editor: short colour tables, colours near a key, files that are no files,
// and headers the loader must refuse rather than misread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Patches a little-endian field of a file's bytes.
void PutLittle(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The display palette a sheet with this short table must give: the table,
// then the default palette.
std::vector<Rgb> TableThenDefault(const std::vector<Rgb>& table) {
  std::vector<Rgb> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = i < static_cast<int>(table.size()) ? table[i] : DefaultPaletteColour(i);
  return palette;
}

// Empty when the dump's palette is `palette`, else the first entry that differs.
std::string ComparePalettes(const std::vector<Rgb>& palette, const Frame& frame) {
  for (int i = 0; i < 256; ++i) {
    const Rgb want = palette[i], got = frame.palette[i];
    if (want.red != got.red || want.green != got.green || want.blue != got.blue) {
      return "entry " + std::to_string(i) + " is (" + std::to_string(got.red) + "," + std::to_string(got.green) + "," +
             std::to_string(got.blue) + "), not (" + std::to_string(want.red) + "," + std::to_string(want.green) + "," +
             std::to_string(want.blue) + ")";
    }
  }
  return "";
}

class Sheets : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmoor-sheets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    work = root + "/work";
    fs::create_directory(work);
    fs::create_directory(root + "/tmp");
    level = MakeLevelFile(100);
    WriteFile(work + "/vmr.lvl", level);
    WriteTextFile(work + "/length.txt", "100 vmr.lvl\n");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root);
  }

  RunResult Run(const std::string& script) {
    WriteTextFile(root + "/script.txt", script);
    return RunEditor(work, root + "/script.txt", root + "/tmp", root, "");
  }

  // The first frame with the cursor at (50, 50), tile 1 selected.
  void ExpectFirstFrame(const Image& sheet, const Image& editorImages, std::uint8_t sheetKey,
                        const std::vector<Rgb>& palette) {
    const RunResult result = Run("wait 1\ndump " + root + "/f1\n");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    Frame frame;
    ASSERT_EQ(ReadDump(root + "/f1", frame), "");
    const Image expected = ExpectedEditorFrame(sheet, editorImages, ReadLevelBytes(level, 100), EditorView{}, sheetKey);
    EXPECT_EQ(CompareImages(expected, frame.image), "");
    EXPECT_EQ(ComparePalettes(palette, frame), "");
  }

  std::string root, work;
  std::vector<std::uint8_t> level;
};

// What `convert sheet.png EX.BMP` writes for a sheet of 16 colours or fewer.
// The entries after the table are the default palette's, so the background
// (entry 255) is its white, not four bytes of pixels.
TEST_F(Sheets, FourBitSheetKeepsTheDefaultPaletteAfterItsTable) {
  // Black and pure red, then colours no default entry has (blue 7 to 46),
  // so each pixel maps back to its own entry.
  std::vector<Rgb> table = {{0, 0, 0}, {255, 0, 0}};
  for (int i = 2; i < 16; ++i) {
    table.push_back({static_cast<std::uint8_t>(10 + 15 * i), static_cast<std::uint8_t>(200 - 9 * i),
                     static_cast<std::uint8_t>(7 + 3 * i)});
  }
  Image sheet = MakeTileSheet();
  for (std::uint8_t& pixel : sheet.pixels) pixel = pixel == kRedIndex ? 1 : static_cast<std::uint8_t>(2 + pixel % 14);
  WriteIndexedBitmap(work + "/EX.BMP", sheet, table, 4);
  const std::vector<Rgb> palette = TableThenDefault(table);
  const Image editorImages = MakeEditorImages();
  WriteBitmap8(work + "/EDIT.BMP", editorImages, palette);
  ExpectFirstFrame(sheet, editorImages, 1, palette);
}

// A black-and-white sheet and a cursor outlined in a grey nearer black than
// any other entry: the outline must not vanish into the transparent black.
Rgb OutlinedCursor(int x, int y) {
  if (x < 32 || x >= 64) return {255, 255, 255};
  const int tx = x - 32;
  if (tx > y) return {0, 0, 0};                            // outside: transparent
  if (tx == 0 || tx == y || y == 31) return {16, 16, 16};  // the outline
  return {255, 255, 255};                                  // inside
}

TEST_F(Sheets, DarkGreyCursorOutlineStaysVisibleOnABlackAndWhiteSheet) {
  const std::vector<Rgb> table = {{0, 0, 0}, {255, 255, 255}};
  Image sheet = MakeTileSheet();
  for (std::uint8_t& pixel : sheet.pixels) pixel = pixel % 3 == 0 ? 0 : 1;
  WriteIndexedBitmap(work + "/EX.BMP", sheet, table, 1);
  WriteDirectBitmap(work + "/EDIT.BMP", 110, 32, OutlinedCursor, DirectFormat::Rgb24);
  // The palette: black, white, then the default. Pure red, the sheet's key,
  // is the default's 0xE0, which no sheet pixel takes. The grey's nearest
  // entry is black (0), the key of the editor images; the next nearest is
  // the default's (0, 36, 0) at 4.
  Image editorImages{110, 32, std::vector<std::uint8_t>(110 * 32)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 110; ++x) {
      const Rgb colour = OutlinedCursor(x, y);
      editorImages.pixels[y * 110 + x] = colour.red == 0 ? kBlackIndex : colour.red == 16 ? 4 : 1;
    }
  }
  ExpectFirstFrame(sheet, editorImages, 0xE0, TableThenDefault(table));
}

// A FIFO or a device under a bitmap's name is refused at once, saying what it
// is; it is left as it was, and so is the level.
TEST_F(Sheets, BitmapsThatAreNoFilesAreRefusedAtOnce) {
  struct Row {
    const char* name;
    bool fifo;  // else a link to /dev/zero
    const char* message;
  };
  const Row rows[] = {
      {"EX.BMP", true, "Quillmoor: EX.BMP is a FIFO, not a file: tiles loading FAILED"},
      {"EDIT.BMP", true, "Quillmoor: EDIT.BMP is a FIFO, not a file: editor images loading FAILED"},
      {"EX.BMP", false, "Quillmoor: EX.BMP is a character device, not a file: tiles loading FAILED"},
      {"EDIT.BMP", false, "Quillmoor: EDIT.BMP is a character device, not a file: editor images loading FAILED"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.fifo ? " as a FIFO" : " as a link to /dev/zero"));
    // The last row's FIFO goes first: writing into it would wait for a reader.
    fs::remove(work + "/EX.BMP");
    fs::remove(work + "/EDIT.BMP");
    WriteBitmap8(work + "/EX.BMP", MakeTileSheet(), FixturePalette());
    WriteBitmap8(work + "/EDIT.BMP", MakeEditorImages(), FixturePalette());
    const std::string path = work + "/" + row.name;
    fs::remove(path);
    if (row.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", path);
    }
    // No writer ever comes: the run must end by itself, long before the
    // harness's guard would end it.
    const RunResult result = Run("wait 1\ndump " + root + "/late\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardError.find(std::string(row.message) + "\n"), std::string::npos) << result.standardError;
    EXPECT_FALSE(fs::exists(root + "/late"));
    EXPECT_EQ(row.fifo ? fs::is_fifo(path) : fs::is_symlink(path), true);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(work + "/vmr.lvl", bytes));
    EXPECT_TRUE(bytes == level);
  }
}

// Headers whose pixels the decoder would take for something else are refused
// with the reason, before a pixel is read. A pixel offset of 0 is left alone:
// such files load as they always have.
TEST_F(Sheets, HeadersTheLoaderDoesNotUnderstandAreRefused) {
  struct Row {
    const char* what;
    std::size_t at;  // in the fixture's 8-bit sheet
    std::uint32_t value;
    int size;
    const char* reason;  // empty: the sheet loads
  };
  const Row rows[] = {
      {"JPEG inside", 30, 4, 4, "its pixels are JPEG data (compression 4); save it as an uncompressed BMP"},
      {"PNG inside", 30, 5, 4, "its pixels are PNG data (compression 5); save it as an uncompressed BMP"},
      {"alpha bit fields", 30, 6, 4,
       "its header gives alpha bit fields (compression 6); save it as an uncompressed BMP"},
      {"unknown compression", 30, 7, 4, "its header gives an unknown compression (7); save it as an uncompressed BMP"},
      {"largest compression", 30, 0xFFFFFFFF, 4,
       "its header gives an unknown compression (4294967295); save it as an uncompressed BMP"},
      {"4-bit run-lengths on 8-bit pixels", 30, 2, 4,
       "its header gives compression 2, which does not go with 8 bits a pixel"},
      {"bit fields on 8-bit pixels", 30, 3, 4, "its header gives compression 3, which does not go with 8 bits a pixel"},
      {"no colour planes", 26, 0, 2, "its header gives 0 colour planes; a BMP has 1"},
      {"two colour planes", 26, 2, 2, "its header gives 2 colour planes; a BMP has 1"},
      {"2 bits a pixel", 28, 2, 2, "it has 2 bits a pixel; 1, 4, 8, 16, 24 or 32 can be read"},
      {"12 bits a pixel", 28, 12, 2, "it has 12 bits a pixel; 1, 4, 8, 16, 24 or 32 can be read"},
      {"15 bits a pixel", 28, 15, 2, "it has 15 bits a pixel; 1, 4, 8, 16, 24 or 32 can be read"},
      {"0 bits a pixel", 28, 0, 2, "it has 0 bits a pixel; 1, 4, 8, 16, 24 or 32 can be read"},
      {"pixel offset 0", 10, 0, 4, ""},
  };
  WriteBitmap8(work + "/EDIT.BMP", MakeEditorImages(), FixturePalette());
  std::vector<std::uint8_t> good;
  WriteBitmap8(work + "/EX.BMP", MakeTileSheet(), FixturePalette());
  ASSERT_TRUE(ReadFile(work + "/EX.BMP", good));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint8_t> bytes = good;
    PutLittle(bytes, row.at, row.value, row.size);
    WriteFile(work + "/EX.BMP", bytes);
    const RunResult result = Run("wait 1\nkey escape\n");
    if (row.reason[0] == '\0') {
      EXPECT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_EQ(result.standardError.find("Quillmoor: "), std::string::npos) << result.standardError;
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_NE(result.standardError.find("Quillmoor: EX.BMP: " + std::string(row.reason) + ": tiles loading FAILED\n"),
                std::string::npos)
          << result.standardError;
    }
  }
  // The editor images are checked alike.
  WriteFile(work + "/EX.BMP", good);
  std::vector<std::uint8_t> images;
  ASSERT_TRUE(ReadFile(work + "/EDIT.BMP", images));
  PutLittle(images, 30, 5, 4);
  WriteFile(work + "/EDIT.BMP", images);
  const RunResult result = Run("wait 1\nkey escape\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find("Quillmoor: EDIT.BMP: its pixels are PNG data (compression 5); save it as an "
                                      "uncompressed BMP: editor images loading FAILED\n"),
            std::string::npos)
      << result.standardError;
}

}  // namespace
}  // namespace e2e
