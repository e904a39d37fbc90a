// The level tool's picture against the scripted editor: with the cursor
// moved below the view, the editor's dump of the view at a scroll s must be
// columns s to s+18 of the picture, pixel for pixel in RGB.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;

struct PngPicture {
  int width = 0;
  int height = 0;
  int colourType = -1;           // as the file's header gives it
  std::vector<e2e::Rgb> pixels;  // row after row

  const e2e::Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool Same(const e2e::Rgb& a, const e2e::Rgb& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Empty on success, else why the file is no PNG of the tool's.
std::string ReadPicture(const std::string& path, PngPicture& picture) {
  std::string bytes = ReadText(path);
  if (bytes.size() < 33 || bytes.compare(1, 3, "PNG") != 0) return "no PNG at " + path;
  picture.colourType = static_cast<unsigned char>(bytes[25]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return image.message;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return image.message;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  return "";
}

enum class Sheet { Fixture, TrueColour, Demo };

// The fixture sheet as a 24-bit BMP, which has no colour table: the palette
// then comes from the sheet's own colours.
void WriteBitmap24(const std::string& path, const e2e::Image& image, const std::vector<e2e::Rgb>& palette) {
  const int stride = (image.width * 3 + 3) / 4 * 4;
  std::string out = "BM";
  auto put = [&out](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
  };
  put(54 + stride * image.height, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(image.width, 4);
  put(image.height, 4);
  put(1, 2);
  put(24, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const e2e::Rgb& colour = palette[image.At(x, y)];
      out += {static_cast<char>(colour.blue), static_cast<char>(colour.green), static_cast<char>(colour.red)};
    }
    out.append(static_cast<size_t>(stride - image.width * 3), '\0');
  }
  WriteText(path, out);
}

constexpr int kWidth = 60;

// A level folder: the sheet, the editor images, a 60-column level whose
// cells run through every tile number, 0 and 255 among them.
void MakeLevelFolder(const Folder& folder, Sheet sheet) {
  if (sheet == Sheet::Fixture) {
    // Every tile has a key-coloured diagonal, so the fill shows through.
    e2e::WriteBitmap8(folder.At("EX.BMP"), e2e::MakeTileSheet(), e2e::FixturePalette());
    e2e::WriteBitmap8(folder.At("EDIT.BMP"), e2e::MakeEditorImages(), e2e::FixturePalette());
  } else if (sheet == Sheet::TrueColour) {
    WriteBitmap24(folder.At("EX.BMP"), e2e::MakeTileSheet(), e2e::FixturePalette());
    e2e::WriteBitmap8(folder.At("EDIT.BMP"), e2e::MakeEditorImages(), e2e::FixturePalette());
  } else {
    fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/EX.BMP", folder.At("EX.BMP"));
    fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/EDIT.BMP", folder.At("EDIT.BMP"));
  }
  std::vector<std::uint8_t> level = e2e::MakeLevelFile(kWidth);
  level[0] = 0;
  level[1] = 255;
  level[12 * 30 + 11] = 255;
  level[12 * 59 + 5] = 0;
  e2e::WriteFile(folder.At("vmr.lvl"), level);
  WriteText(folder.At("length.txt"), std::to_string(kWidth) + " vmr.lvl\n");
}

class Picture : public ::testing::TestWithParam<Sheet> {};

TEST_P(Picture, EqualsEditorViewAtEachScroll) {
  Folder folder;
  MakeLevelFolder(folder, GetParam());
  ToolResult tool = RunTool(folder, "picture -o level.png");
  ASSERT_EQ(tool.exitStatus, 0) << tool.err;
  EXPECT_EQ(tool.err, "");
  PngPicture picture;
  ASSERT_EQ(ReadPicture(folder.At("level.png"), picture), "");
  ASSERT_EQ(picture.width, kWidth * 32);
  ASSERT_EQ(picture.height, 384);
  EXPECT_EQ(picture.colourType, PNG_COLOR_TYPE_PALETTE);

  // The cursor goes to y 450, below the view; the view scrolls one column a
  // frame while RIGHT is held, up to 41, the last scroll of 60 columns.
  const std::vector<int> scrolls = {0, 7, 20, 41};
  const std::string script =
      "move 0 400\nwait 1\ndump @/s0.bmp\nkeys RIGHT\nwait 7\ndump @/s7.bmp\nwait 13\n"
      "dump @/s20.bmp\nwait 30\ndump @/s41.bmp\nkeys\n";
  std::string text = script;
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder.path);
  WriteText(folder.At("play.txt"), text);
  e2e::RunResult editor = e2e::RunEditor(folder.path, folder.At("play.txt"), folder.path, folder.path, "");
  ASSERT_EQ(editor.exitStatus, 0) << editor.standardError;

  for (int scroll : scrolls) {
    e2e::Frame frame;
    ASSERT_EQ(e2e::ReadDump(folder.At("s" + std::to_string(scroll) + ".bmp"), frame), "") << scroll;
    int differing = 0;
    std::string first;
    for (int y = 0; y < 384; ++y) {
      for (int x = 0; x < 608; ++x) {
        const e2e::Rgb& shown = frame.palette[frame.image.At(x, y)];
        const e2e::Rgb& drawn = picture.At(scroll * 32 + x, y);
        if (Same(shown, drawn)) continue;
        if (differing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
    EXPECT_EQ(differing, 0) << "scroll " << scroll << ": first at " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, Picture, ::testing::Values(Sheet::Fixture, Sheet::TrueColour, Sheet::Demo),
                         [](const ::testing::TestParamInfo<Sheet>& info) {
                           return info.param == Sheet::Fixture      ? std::string("KeyedFixture")
                                  : info.param == Sheet::TrueColour ? std::string("TrueColour")
                                                                    : std::string("Demo");
                         });

TEST(PictureLayout, ScaleColumnsAndGridKeepTheCells) {
  Folder folder;
  MakeLevelFolder(folder, Sheet::Demo);
  ASSERT_EQ(RunTool(folder, "picture -o whole.png").exitStatus, 0);
  ASSERT_EQ(RunTool(folder, "picture vmr.lvl --width 60 -o part.png --columns 5:9 --scale 3").exitStatus, 0);
  ASSERT_EQ(RunTool(folder, "picture --grid --scale=2 --columns=5:9 -o grid.png").exitStatus, 0);
  PngPicture whole, part, grid;
  ASSERT_EQ(ReadPicture(folder.At("whole.png"), whole), "");
  ASSERT_EQ(ReadPicture(folder.At("part.png"), part), "");
  ASSERT_EQ(ReadPicture(folder.At("grid.png"), grid), "");
  ASSERT_EQ(part.width, 5 * 32 * 3);
  ASSERT_EQ(part.height, 384 * 3);
  ASSERT_EQ(grid.width, 5 * 32 * 2);
  ASSERT_EQ(grid.height, 384 * 2);

  std::set<std::uint32_t> colours;
  int scaledOff = 0;
  for (int y = 0; y < part.height; ++y) {
    for (int x = 0; x < part.width; ++x) scaledOff += !Same(part.At(x, y), whole.At(5 * 32 + x / 3, y / 3));
  }
  EXPECT_EQ(scaledOff, 0);
  for (const e2e::Rgb& c : whole.pixels) colours.insert(c.red << 16 | c.green << 8 | c.blue);

  // One pixel over the top and the left edge of every cell, in a colour the
  // level shows nowhere; every other pixel as without the grid.
  const e2e::Rgb line = grid.At(0, 0);
  EXPECT_EQ(colours.count(line.red << 16 | line.green << 8 | line.blue), 0u);
  int gridOff = 0;
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      const bool edge = x % 64 == 0 || y % 64 == 0;
      gridOff += !Same(grid.At(x, y), edge ? line : whole.At(5 * 32 + x / 2, y / 2));
    }
  }
  EXPECT_EQ(gridOff, 0);
}

// A sheet keyed at palette entry 255, the fill itself, can show all 256
// colours; with the grid's that is 257, too many for a palette PNG: the
// picture is RGB then, and still the editor's view under the grid.
TEST(PictureLayout, MoreThan256ColoursGoRgb) {
  Folder folder;
  std::vector<e2e::Rgb> palette = e2e::FixturePalette();
  palette[e2e::kRedIndex] = {250, 2, 1};
  palette[255] = {255, 0, 0};
  e2e::Image sheet = e2e::MakeTileSheet();
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) sheet.pixels[y * sheet.width + x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  }
  e2e::WriteBitmap8(folder.At("EX.BMP"), sheet, palette);
  e2e::WriteBitmap8(folder.At("EDIT.BMP"), e2e::MakeEditorImages(), palette);
  std::vector<std::uint8_t> level;
  for (int cell = 0; cell < 30 * 12; ++cell) level.push_back(static_cast<std::uint8_t>(cell));
  level.push_back(0xFF);
  e2e::WriteFile(folder.At("vmr.lvl"), level);
  WriteText(folder.At("length.txt"), "30\n");
  WriteText(folder.At("play.txt"), "move 0 400\nwait 1\ndump " + folder.At("view.bmp") + "\n");
  e2e::RunResult editor = e2e::RunEditor(folder.path, folder.At("play.txt"), folder.path, folder.path, "");
  ASSERT_EQ(editor.exitStatus, 0) << editor.standardError;
  ASSERT_EQ(RunTool(folder, "picture -o plain.png").exitStatus, 0);
  ASSERT_EQ(RunTool(folder, "picture -o grid.png --grid").exitStatus, 0);
  PngPicture plain, grid;
  ASSERT_EQ(ReadPicture(folder.At("plain.png"), plain), "");
  ASSERT_EQ(ReadPicture(folder.At("grid.png"), grid), "");
  EXPECT_EQ(plain.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(grid.colourType, PNG_COLOR_TYPE_RGB);
  e2e::Frame frame;
  ASSERT_EQ(e2e::ReadDump(folder.At("view.bmp"), frame), "");
  std::set<std::uint32_t> colours;
  int viewOff = 0;
  for (int y = 0; y < 384; ++y) {
    for (int x = 0; x < 608; ++x) viewOff += !Same(frame.palette[frame.image.At(x, y)], plain.At(x, y));
  }
  EXPECT_EQ(viewOff, 0);
  for (const e2e::Rgb& c : plain.pixels) colours.insert(c.red << 16 | c.green << 8 | c.blue);
  EXPECT_EQ(colours.size(), 256u);
  const e2e::Rgb line = grid.At(0, 0);
  EXPECT_EQ(colours.count(line.red << 16 | line.green << 8 | line.blue), 0u);
  int gridOff = 0;
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x)
      gridOff += !Same(grid.At(x, y), x % 32 == 0 || y % 32 == 0 ? line : plain.At(x, y));
  }
  EXPECT_EQ(gridOff, 0);
}

// Only a PNG's signature is looked at before it is replaced.
const std::string kOldPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "old picture";

// The picture is put in place like a level save: a failed write leaves the
// old file as it was and no temporary file behind.
TEST(PictureWrite, FailureKeepsTheOldPicture) {
  Folder folder;
  MakeLevelFolder(folder, Sheet::Demo);
  WriteText(folder.At("level.png"), kOldPicture);
  fs::create_directory(folder.At("sub"));
  ToolResult missing = RunTool(folder, "picture -o nowhere/level.png");
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.err, "level-tool: nowhere/level.png: cannot create a temporary file (No such file or directory)\n");
  ToolResult folderTarget = RunTool(folder, "picture -o sub");
  EXPECT_EQ(folderTarget.exitStatus, 2);
  EXPECT_EQ(folderTarget.err, "level-tool: sub: cannot replace the file (Is a directory)\n");
  // Named with its separator, it is a folder all the same, and nothing is
  // left in it.
  ToolResult slashed = RunTool(folder, "picture -o sub/");
  EXPECT_EQ(slashed.exitStatus, 2);
  EXPECT_EQ(slashed.err, "level-tool: sub/: cannot replace the file (Is a directory)\n");
  EXPECT_TRUE(fs::is_empty(folder.At("sub")));
  ToolResult columns = RunTool(folder, "picture -o level.png --columns 50:60");
  EXPECT_EQ(columns.exitStatus, 2);
  EXPECT_EQ(columns.err, "level-tool: --columns 50:60: vmr.lvl has columns 0 to 59\n");
  // A mistyped -o: the level and the sheet stay.
  std::string level = ReadText(folder.At("vmr.lvl"));
  for (const char* name : {"vmr.lvl", "EX.BMP"}) {
    ToolResult typo = RunTool(folder, std::string("picture -o ") + name);
    EXPECT_EQ(typo.exitStatus, 2);
    EXPECT_EQ(typo.err, std::string("level-tool: ") + name +
                            ": the file there is not a PNG picture, so it is not replaced (pick another name, or "
                            "remove it)\n");
  }
  EXPECT_EQ(ReadText(folder.At("vmr.lvl")), level);
  fs::remove(folder.At("EX.BMP"));
  ToolResult noSheet = RunTool(folder, "picture -o level.png");
  EXPECT_EQ(noSheet.exitStatus, 2);
  // A text for a debugger may come first, when QUILLMOOR_DEBUG is set.
  const std::string refusal = "level-tool: EX.BMP: no such file: tiles loading FAILED\n";
  EXPECT_TRUE(noSheet.err == refusal || noSheet.err.ends_with("\n" + refusal)) << noSheet.err;
  EXPECT_EQ(ReadText(folder.At("level.png")), kOldPicture);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EDIT.BMP", "length.txt", "level.png", "sub", "vmr.lvl"}));
}

// As the editor keeps a read-only level: a picture you protected is not
// replaced, named or at the end of a link, even where the folder would let
// a rename do it (and when run as root).
TEST(PictureWrite, ReadOnlyPictureIsKept) {
  Folder folder;
  MakeLevelFolder(folder, Sheet::Demo);
  WriteText(folder.At("level.png"), kOldPicture);
  fs::permissions(folder.At("level.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string refused = "read-only, so it is not replaced (pick another name, or make it writable)\n";
  ToolResult named = RunTool(folder, "picture -o level.png");
  EXPECT_EQ(named.exitStatus, 2);
  EXPECT_EQ(named.err, "level-tool: level.png is " + refused);
#ifndef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  fs::create_symlink("level.png", folder.At("link.png"));
  ToolResult linked = RunTool(folder, "picture -o link.png");
  EXPECT_EQ(linked.exitStatus, 2);
  EXPECT_EQ(linked.err, "level-tool: link.png leads to \"level.png\", which is " + refused);
  EXPECT_TRUE(fs::is_symlink(folder.At("link.png")));
#endif
  EXPECT_EQ(ReadText(folder.At("level.png")), kOldPicture);
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".level-tool-")) << entry.path();
  }
  // Made writable again, it is replaced as any picture.
  fs::permissions(folder.At("level.png"), fs::perms::owner_write, fs::perm_options::add);
  ToolResult writable = RunTool(folder, "picture -o level.png");
  EXPECT_EQ(writable.exitStatus, 0) << writable.err;
  EXPECT_NE(ReadText(folder.At("level.png")), kOldPicture);
}

// As the level save does: the picture goes where the link points.
TEST(PictureWrite, ALinkStaysALink) {
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  GTEST_SKIP() << "Linux only: symbolic links";
#endif
  Folder folder;
  MakeLevelFolder(folder, Sheet::Demo);
  fs::create_directory(folder.At("pictures"));
  WriteText(folder.At("pictures/level.png"), kOldPicture);
  fs::create_symlink("pictures/level.png", folder.At("level.png"));
  ToolResult tool = RunTool(folder, "picture -o level.png");
  ASSERT_EQ(tool.exitStatus, 0) << tool.err;
  EXPECT_TRUE(fs::is_symlink(folder.At("level.png")));
  PngPicture picture;
  EXPECT_EQ(ReadPicture(folder.At("pictures/level.png"), picture), "");
  EXPECT_EQ(picture.width, kWidth * 32);
  for (const char* name : {"", "/pictures"}) {
    for (const auto& entry : fs::directory_iterator(folder.path + name)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".level-tool-")) << entry.path();
    }
  }
}

#ifdef QUILLMOOR_FULL_DISK_SHIM_PATH
TEST(PictureWrite, FullDiskKeepsTheOldPicture) {
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  GTEST_SKIP() << "Linux only: the full-disk shim is preloaded into Linux programs";
#endif
  Folder folder;
  MakeLevelFolder(folder, Sheet::Demo);
  WriteText(folder.At("level.png"), kOldPicture);
  ToolResult full = RunTool(folder, "picture -o level.png",
                            "LD_PRELOAD='" QUILLMOOR_FULL_DISK_SHIM_PATH "' QUILLMOOR_FULL_DISK=.level-tool-");
  EXPECT_EQ(full.exitStatus, 2);
  EXPECT_EQ(full.err, "level-tool: level.png: cannot write the temporary file (No space left on device)\n");
  EXPECT_EQ(ReadText(folder.At("level.png")), kOldPicture);
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".level-tool-")) << entry.path();
  }
}
#endif

// The level tool's page (docs/level-tool.md) shows the demo level as the tool
// draws it today.
TEST(PictureDocs, ReadmePictureIsTheDemoLevelToday) {
  Folder folder;
  for (const char* name : {"EX.BMP", "length.txt", "vmr.lvl"}) {
    fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, folder.At(name));
  }
  ASSERT_EQ(RunTool(folder, "picture -o demo.png").exitStatus, 0);
  PngPicture drawn, committed;
  ASSERT_EQ(ReadPicture(folder.At("demo.png"), drawn), "");
  ASSERT_EQ(ReadPicture(std::string(QUILLMOOR_DOCS_DIR) + "/demo-level.png", committed), "");
  ASSERT_EQ(committed.width, drawn.width);
  ASSERT_EQ(committed.height, drawn.height);
  int differing = 0;
  for (size_t i = 0; i < drawn.pixels.size(); ++i) differing += !Same(drawn.pixels[i], committed.pixels[i]);
  EXPECT_EQ(differing, 0) << "docs/demo-level.png is stale: run \"level-tool picture -o ../docs/demo-level.png\" "
                             "in demo/";
}

}  // namespace
}  // namespace level_tool_test
