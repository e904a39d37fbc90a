// level-tool export-tmx and import-tmx, run as a user runs them, and
// checked against Tiled itself: tmxrasterizer draws the exported map as the
// tool's own picture, and a map Tiled loaded and saved again in each layer
// format imports to the same level. Then the maps made in Tiled that are
// taken, the table of those refused (nothing written), and how an import
// replaces the level and length.txt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;

// Tiled needs no display, and keeps its settings in the test's folder.
std::string TiledEnvironment(const Folder& folder) {
  // These run before the command line is used, so the later redirect to .tiled/out finds its
  // folder. The runtime folder sits one level deeper, so making it makes .tiled as well.
  fs::create_directories(folder.At(".tiled/runtime"));
  // owner_all alone means mode 0700, replacing whatever the umask gave. Qt expects its runtime
  // directory to belong to the user and be closed to others, and complains on standard error if it
  // is not.
  fs::permissions(folder.At(".tiled/runtime"), fs::perms::owner_all);
  // The result is a run of shell assignments put before a command, so they hold for that one
  // command and leave the test program's own environment alone. The paths stand in single quotes,
  // so spaces in them do no harm.
  return "QT_QPA_PLATFORM=offscreen HOME='" + folder.At(".tiled") + "' XDG_CONFIG_HOME='" + folder.At(".tiled") +
         "' XDG_RUNTIME_DIR='" + folder.At(".tiled/runtime") + "'";
}

// Runs one of Tiled's programs in the folder; its exit status.
int RunTiled(const Folder& folder, const std::string& command) {
  // The cd lets a command name its files relative to the folder. A hung program is killed after
  // 120 seconds, which gives a status other than 0. Output and errors go to .tiled/out,
  // overwritten by each run, so the callers can print it as the message of a failed assertion.
  std::string line = "cd '" + folder.path + "' && " + TiledEnvironment(folder) + " timeout -s KILL 120 " + command +
                     " >'" + folder.At(".tiled/out") + "' 2>&1";
  // system() gives a wait status, not an exit status, so it has to be unpacked. A shell ended by a
  // signal, or one that could not be started, comes back as -1, which no caller takes for success.
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both programs must be on the PATH, as one test draws with tmxrasterizer and the other saves with
// tiled. The callers assert on the result, so a machine without Tiled fails these tests and does
// not skip them.
bool HaveTiled() { return std::system("command -v tiled >/dev/null && command -v tmxrasterizer >/dev/null") == 0; }

// A level folder: the fixture sheet, a level of `width` columns whose cells
// run through every tile number, and length.txt for it.
std::vector<uint8_t> MakeLevelFolder(const Folder& folder, int width) {
  // The returned bytes are the ones written to vmr.lvl, so a test can compare a round trip with
  // them without reading the file back. The same width goes into the level and into length.txt; a
  // test that wants the two to disagree has to rewrite one of them.
  e2e::WriteBitmap8(folder.At("EX.BMP"), e2e::MakeTileSheet(), e2e::FixturePalette());
  e2e::WriteBitmap8(folder.At("EDIT.BMP"), e2e::MakeEditorImages(), e2e::FixturePalette());
  std::vector<uint8_t> level = e2e::MakeLevelFile(width);
  e2e::WriteFile(folder.At("vmr.lvl"), level);
  WriteText(folder.At("length.txt"), std::to_string(width) + " vmr.lvl\n");
  return level;
}

// ReadText gives a string, so the bytes are turned into one too. The length comes from the
// iterators, so the zero bytes of tile 0 don't end the text early.
std::string LevelText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every file below the folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> Snapshot(const Folder& folder) {
  // Keys are paths relative to the folder. Two snapshots are equal only if the same names exist
  // with the same contents, so a temporary file left behind shows as a difference just as a
  // changed level does.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
    std::string name = fs::relative(entry.path(), folder.path).string();
    // Tiled's settings and output are its own business. The test is on the start of the relative
    // path, so it drops .tiled itself and the entries below it, such as .tiled/out.
    if (name.starts_with(".tiled")) continue;
    // The link test must come first, since is_regular_file follows a link and would record the
    // target's bytes instead of where the link leads. Folders and FIFOs get a fixed word; opening
    // a FIFO to read it would block, as nothing writes to it.
    files[name] = entry.is_symlink()        ? "-> " + fs::read_symlink(entry.path()).string()
                  : entry.is_regular_file() ? ReadText(entry.path().string())
                                            : "(other)";
  }
  return files;
}

// Four bytes a pixel, red, green, blue and alpha, row after row from the top with no padding, so
// the pixel at (x, y) starts at (y * width + x) * 4.
struct Rgba {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
};

// Reads a PNG with libpng's simplified interface. Returns an empty string on success and libpng's
// message on failure, so callers compare with "" and see the reason when it fails. The width and
// height are set only when the whole picture was read.
std::string ReadRgba(const std::string& path, Rgba& picture) {
  std::string bytes = ReadText(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return image.message;
  // The format is chosen between the two calls: the first fills in the size from the header, and
  // PNG_IMAGE_SIZE needs both size and format to tell how many bytes the buffer takes. Asking for
  // RGBA makes libpng convert whatever the file holds, so pictures written by different programs
  // can be compared byte by byte.
  image.format = PNG_FORMAT_RGBA;
  picture.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr)) return image.message;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return "";
}

// What Tiled draws, with its transparent background, laid over the
// editor's background fill must be the tool's picture of the same level.
TEST(TiledMap, TmxRasterizerDrawsTheExportAsTheToolsPicture) {
  ASSERT_TRUE(HaveTiled()) << "Debian's tiled is needed (tools/dev.sh installs it)";
  Folder folder;
  const int width = 40;
  MakeLevelFolder(folder, width);
  // From another folder, so the sheet is found through the map's own path.
  fs::create_directory(folder.At("maps"));
  // The map goes into maps/ while the sheet stays one level up, so the path in the map has to be
  // written relative to the map and not to the folder the tool runs in.
  ToolResult exported = RunTool(folder, "export-tmx -o maps/level.tmx");
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_NE(ReadText(folder.At("maps/level.tmx")).find("source=\"../EX.BMP\""), std::string::npos);
  ASSERT_EQ(RunTiled(folder, "tmxrasterizer maps/level.tmx tiled.png"), 0) << ReadText(folder.At(".tiled/out"));
  ToolResult drawn = RunTool(folder, "picture -o tool.png");
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.err;

  Rgba tiled, tool;
  ASSERT_EQ(ReadRgba(folder.At("tiled.png"), tiled), "");
  ASSERT_EQ(ReadRgba(folder.At("tool.png"), tool), "");
  // The sizes are checked before the pixels, because the loop below uses one index for both
  // pictures. For 40 columns they are 1280 x 384. With another width the same index would mean
  // another place, or lie outside the second buffer.
  ASSERT_EQ(tiled.width, width * 32);
  ASSERT_EQ(tiled.height, 12 * 32);
  ASSERT_EQ(tool.width, tiled.width);
  ASSERT_EQ(tool.height, tiled.height);
  const e2e::Rgb fill = e2e::FixturePalette()[e2e::kFillIndex];
  const uint8_t background[3] = {fill.red, fill.green, fill.blue};
  size_t differing = 0, first = 0;
  // Counts pixels, not channels: the break leaves a pixel at its first wrong channel. The index of
  // the first differing pixel is kept for the message, where index 1300 in a picture 1280 wide
  // reads as x 20, y 1.
  for (size_t pixel = 0; pixel < tiled.bytes.size() / 4; ++pixel) {
    const uint8_t* t = &tiled.bytes[pixel * 4];
    for (int channel = 0; channel < 3; ++channel) {
      // Lays Tiled's pixel over the fill by its alpha, rounding to the nearest value through the
      // added 127. A channel of 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
      // Alpha 0 gives exactly the fill, and alpha 255 exactly Tiled's own value.
      int over = (t[channel] * t[3] + background[channel] * (255 - t[3]) + 127) / 255;
      if (over != tool.bytes[pixel * 4 + channel]) {
        if (differing++ == 0) first = pixel;
        break;
      }
    }
  }
  EXPECT_EQ(differing, 0u) << "first at x " << first % tiled.width << ", y " << first / tiled.width;
}

// The option is both the value passed to --layer-format and the name of the test instance, so it
// must stay within the letters, digits and underscores that GoogleTest allows in names.
struct FormatCase {
  const char* option;
  const char* dataElement;  // as Tiled writes it back
};

// The fixture holds no state. Each instance makes its own Folder, so the formats can run in any
// order or side by side.
class TiledFormat : public testing::TestWithParam<FormatCase> {};

// Tiled loads the map and saves it again in the same layer format; what it
// saved imports to the level it came from, byte for byte.
TEST_P(TiledFormat, TiledSavesTheMapAgainAndItImportsToTheSameLevel) {
  ASSERT_TRUE(HaveTiled()) << "Debian's tiled is needed (tools/dev.sh installs it)";
  const FormatCase& row = GetParam();
  Folder folder;
  const std::vector<uint8_t> level = MakeLevelFolder(folder, 40);
  ToolResult exported = RunTool(folder, std::string("export-tmx -o ours.tmx --layer-format ") + row.option);
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  // The path goes from our export through Tiled's own reader and writer to a second file. The two
  // finds below make sure that what is then imported is Tiled's writing in the wanted format, and
  // not a fallback to another encoding.
  ASSERT_EQ(RunTiled(folder, "tiled --export-map ours.tmx tiled.tmx"), 0) << ReadText(folder.At(".tiled/out"));
  const std::string saved = ReadText(folder.At("tiled.tmx"));
  EXPECT_NE(saved.find(row.dataElement), std::string::npos) << saved.substr(0, 800);
  EXPECT_NE(saved.find("tiledversion="), std::string::npos) << "not written by Tiled";
  // The first import goes to a new name, so vmr.lvl is still the original level when the second
  // import replaces it. That is what makes the check for a missing vmr.lvl.bak meaningful.
  ToolResult imported = RunTool(folder, "import-tmx tiled.tmx -o back.lvl");
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_EQ(ReadText(folder.At("back.lvl")), LevelText(level));
  // Into the level itself, too: nothing to keep, as it is a level of this width.
  imported = RunTool(folder, "import-tmx tiled.tmx");
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_EQ(ReadText(folder.At("vmr.lvl")), LevelText(level));
  EXPECT_FALSE(fs::exists(folder.At("vmr.lvl.bak")));
}

// Each row pairs the tool's word for a format with the opening data tag Tiled writes for it. The
// whole tag is matched up to its closing bracket, so plain base64 is not satisfied by a compressed
// layer, whose tag goes on with a compression attribute.
INSTANTIATE_TEST_SUITE_P(Formats, TiledFormat,
                         testing::Values(FormatCase{"csv", "<data encoding=\"csv\">"},
                                         FormatCase{"base64", "<data encoding=\"base64\">"},
                                         FormatCase{"zlib", "<data encoding=\"base64\" compression=\"zlib\">"},
                                         FormatCase{"gzip", "<data encoding=\"base64\" compression=\"gzip\">"}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.option; });

// --- Maps as Tiled and other tools write them -------------------------------

constexpr int kMapWidth = 20;
// 20 x 12 = 240 cells. The level file made from them has one byte more, for the 0xFF at its end.
constexpr size_t kCells = kMapWidth * 12;

// Global ids, row after row: cell i holds tile i % 256 of a tileset whose
// first id is firstGid.
std::vector<uint32_t> PatternIds(uint32_t firstGid) {
  // Since 7 and 256 share no factor, the 240 cells hold 240 different tiles, so a cell put in the
  // wrong place shows up. With firstGid 1, cell 1 is id 8, and cell 37 is 259 % 256 + 1 = 4. No id
  // goes past firstGid + 255, the last tile a level's byte can hold.
  std::vector<uint32_t> ids(kCells);
  for (size_t i = 0; i < kCells; ++i) ids[i] = firstGid + static_cast<uint32_t>(i * 7 % 256);
  return ids;
}

// Cells are joined by the separator, with none after the last, and a line break follows each 20
// cells. PatternIds(1) gives a newline and then "1,8,15,"; the CsvNotANumber row looks for that
// first newline and "1,", so the leading break must stay.
std::string Csv(const std::vector<uint32_t>& ids, const char* separator = ",") {
  std::string text = "\n";
  for (size_t i = 0; i < ids.size(); ++i) {
    text += std::to_string(ids[i]) + (i + 1 < ids.size() ? separator : "");
    if ((i + 1) % kMapWidth == 0) text += "\n";
  }
  return text;
}

// Each three bytes make 24 bits, written as four letters of 6 bits. The bytes 1, 0, 0 give "AQAA",
// and a lone byte 1 gives "AQ==", where = stands for a byte that isn't there. The casts to uint8_t
// keep a byte above 127 from being widened as a negative number and spilling into its neighbours'
// bits.
std::string Base64(const std::string& bytes) {
  static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t quad = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) quad |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) quad |= static_cast<uint8_t>(bytes[i + 2]);
    text += letters[quad >> 18];
    text += letters[(quad >> 12) & 63];
    text += i + 1 < bytes.size() ? letters[(quad >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? letters[quad & 63] : '=';
  }
  return text;
}

// Writes each id as four bytes, lowest first, the order TMX uses for binary layer data, whatever
// the byte order of the machine. Id 258 becomes 02 01 00 00. The 240 cells give 960 bytes.
std::string LittleEndian(const std::vector<uint32_t>& ids) {
  std::string bytes;
  for (uint32_t id : ids) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(id >> shift);
  }
  return bytes;
}

// zlib's own deflate, as zlib or gzip data (windowBits 15, or 31).
std::string Deflate(const std::string& bytes, int windowBits) {
  // Zeroed, the stream has null allocator fields, which tell zlib to use its own. The window bits
  // choose the wrapper: 15 makes zlib data, and 16 more, 31, makes gzip data around the same kind
  // of deflate stream.
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The buffer is at least deflateBound long, so a single deflate call with Z_FINISH can write the
  // whole stream and no loop is needed. The string is cut to total_out afterwards, as the unused
  // zeros would otherwise be encoded as trailing data.
  std::string packed(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

// The sheet of 640 x 480 holds 20 x 15 = 300 tiles, so this tileset takes ids 1 to 300 and a
// second one in the same map starts at 301. Several rows edit this text by searching for an exact
// attribute, so a changed spelling here would leave their edits without effect.
const char kTileset[] =
    "<tileset firstgid=\"1\" name=\"EX\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"300\" columns=\"20\">"
    "<image source=\"EX.BMP\" width=\"640\" height=\"480\"/></tileset>\n";

// The attributes of the data element bring their own leading space, so an empty string gives a
// bare <data>. Neither the name nor the data is escaped, which lets a row put markup into them, as
// the Chunks and UndeclaredEntity rows do. The size is fixed at 20 x 12; rows that need another
// one edit the finished text.
std::string Layer(const std::string& name, const std::string& dataAttributes, const std::string& data) {
  return " <layer id=\"1\" name=\"" + name + "\" width=\"20\" height=\"12\">\n  <data" + dataAttributes + ">" + data +
         "</data>\n </layer>\n";
}

std::string MapOf(const std::string& inside, const std::string& mapAttributes = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" tiledversion=\"1.8.2\" "
         "orientation=\"orthogonal\" renderorder=\"right-down\" width=\"20\" height=\"12\" tilewidth=\"32\" "
         "tileheight=\"32\" infinite=\"0\"" +
         mapAttributes + ">\n" + inside + "</map>\n";
}

// The one-layer CSV map of PatternIds(1): what most rows change.
std::string PlainMap() { return MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(PatternIds(1)))); }

// The level file of 20 columns of those cells: id - firstGid, empty ids 0.
std::string LevelOfIds(const std::vector<uint32_t>& ids, uint32_t firstGid) {
  // A map lists its cells row by row and a level file column by column, 12 bytes each, so the
  // cells have to be transposed. Cell 25 is column 5, row 1 and lands at offset 5 * 12 + 1 = 61;
  // in PatternIds(1) it is id 176, so the byte is 175.
  std::string level(kCells + 1, '\0');
  for (size_t i = 0; i < kCells; ++i) {
    size_t column = i % kMapWidth, row = i / kMapWidth;
    level[column * 12 + row] = static_cast<char>(ids[i] == 0 ? 0 : ids[i] - firstGid);
  }
  // The end byte has the same value as tile 255, which the pattern also uses (cell 73 is 511 % 256
  // = 255). The expected file therefore holds 0xFF in its cells as well as at its end.
  level[kCells] = '\xFF';
  return level;
}

// A folder for importing the maps of 20 columns: the fixture sheet and a
// length.txt for a level of 20.
void MakeMapFolder(const Folder& folder) {
  // There is no vmr.lvl yet: a plain import creates it, and a test about replacing or keeping a
  // level writes its own first. EDIT.BMP is left out as well.
  e2e::WriteBitmap8(folder.At("EX.BMP"), e2e::MakeTileSheet(), e2e::FixturePalette());
  WriteText(folder.At("length.txt"), "20 vmr.lvl\n");
}

// The map and the expected level are functions, so they are built when the test runs and not when
// the rows are registered. That also gives write the test's folder, in which it can put a tileset
// file before the tool starts.
struct TakenCase {
  const char* name;
  std::function<std::string(const Folder&)> write;  // the map's text, and any file beside it
  const char* options;
  std::function<std::string()> level;  // the level file expected
};

class TakenMap : public testing::TestWithParam<TakenCase> {};

TEST_P(TakenMap, ImportsToItsCells) {
  const TakenCase& row = GetParam();
  Folder folder;
  MakeMapFolder(folder);
  // The row's function runs before the file is written, so whatever it puts beside the map is
  // there when the tool reads it.
  WriteText(folder.At("map.tmx"), row.write(folder));
  ToolResult result = RunTool(folder, std::string("import-tmx map.tmx ") + row.options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // A map that is taken must be taken without a word on standard error, so a new warning for one
  // of these ordinary maps would fail here even though the import worked.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadText(folder.At("vmr.lvl")), row.level());
}

// Empties cells 0, 3, 6 and so on, 80 of the 240. Id 0 means no tile in a map, while a level has
// no empty cell, so LevelOfIds expects tile 0 there.
std::vector<uint32_t> WithEmptyCells(std::vector<uint32_t> ids) {
  for (size_t i = 0; i < ids.size(); i += 3) ids[i] = 0;
  return ids;
}

// The oldest form of layer data: one element for each cell and no encoding attribute. An empty
// cell is an element without a gid, so the reader has to count it and not pass over it, or the
// cells after it would all move up.
std::string XmlTiles(const std::vector<uint32_t>& ids) {
  std::string text = "\n";
  for (uint32_t id : ids) text += id == 0 ? "   <tile/>\n" : "   <tile gid=\"" + std::to_string(id) + "\"/>\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TakenMap,
    testing::Values(
        TakenCase{"Csv", [](const Folder&) { return PlainMap(); }, "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{"CsvWithSpacesAndCrLf",
                  [](const Folder&) {
                    // Spaces and line breaks stand on both sides of each comma, and the line
                    // breaks no longer fall at the ends of rows. Cells must therefore be counted
                    // by the commas and not by the lines.
                    return MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(PatternIds(1), " ,\r\n ")));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{"FirstGidOtherThanOneAndEmptyCells",
                  [](const Folder&) {
                    // With firstgid 40 the pattern's ids run from 40 to 279 at least in number but
                    // stand for the same tiles as before. An importer that subtracted 1 and not
                    // the tileset's own first id would be off by 39, and one that subtracted 40
                    // from an empty cell would wrap below zero.
                    std::string tileset = kTileset;
                    tileset.replace(tileset.find("firstgid=\"1\""), 12, "firstgid=\"40\"");
                    return MapOf(tileset + Layer("a", " encoding=\"csv\"", Csv(WithEmptyCells(PatternIds(40)))));
                  },
                  "", [] { return LevelOfIds(WithEmptyCells(PatternIds(40)), 40); }},
        TakenCase{"Base64",
                  [](const Folder&) {
                    return MapOf(kTileset + Layer("a", " encoding=\"base64\"",
                                                  "\n   " + Base64(LittleEndian(PatternIds(1))) + "\n  "));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{"Base64InLinesOf76",
                  [](const Folder&) {
                    // The 960 bytes make 1280 letters: 16 lines of 76 and one of 64. The line
                    // breaks inside the data have to be skipped by the decoder.
                    std::string text = Base64(LittleEndian(PatternIds(1))), lines;
                    for (size_t at = 0; at < text.size(); at += 76) lines += "\n" + text.substr(at, 76);
                    return MapOf(kTileset + Layer("a", " encoding=\"base64\"", lines + "\n"));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{"Zlib",
                  [](const Folder&) {
                    return MapOf(kTileset + Layer("a", " encoding=\"base64\" compression=\"zlib\"",
                                                  Base64(Deflate(LittleEndian(PatternIds(1)), 15))));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{"Gzip",
                  [](const Folder&) {
                    return MapOf(kTileset + Layer("a", " encoding=\"base64\" compression=\"gzip\"",
                                                  Base64(Deflate(LittleEndian(PatternIds(1)), 31))));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{
            "OldXmlTiles",
            [](const Folder&) { return MapOf(kTileset + Layer("a", "", XmlTiles(WithEmptyCells(PatternIds(1))))); }, "",
            [] { return LevelOfIds(WithEmptyCells(PatternIds(1)), 1); }},
        TakenCase{"TilesetInItsOwnFile",
                  [](const Folder& folder) {
                    // The image path in a tileset file is relative to that file, not to the map:
                    // from sets/, ../EX.BMP is the sheet in the level folder. The map only names
                    // the file and gives the first id.
                    fs::create_directory(folder.At("sets"));
                    WriteText(folder.At("sets/ex.tsx"),
                              "<?xml version=\"1.0\"?>\n<tileset version=\"1.8\" name=\"EX\" tilewidth=\"32\" "
                              "tileheight=\"32\" tilecount=\"300\" columns=\"20\"><image source=\"../EX.BMP\" "
                              "width=\"640\" height=\"480\"/></tileset>\n");
                    return MapOf("<tileset firstgid=\"1\" source=\"sets/ex.tsx\"/>\n" +
                                 Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }},
        TakenCase{"LayerPickedInGroupsBesideObjectsAndImages",
                  [](const Folder&) {
                    // The layer wanted lies two groups deep, with an object layer and an image
                    // layer before it. The ground layer has no emptied cells, so importing it by
                    // mistake would give another level: cell 3 would be tile 21 and not 0.
                    return MapOf(std::string(kTileset) + Layer("ground", " encoding=\"csv\"", Csv(PatternIds(1))) +
                                 "<objectgroup id=\"3\" name=\"things\"><object id=\"1\" x=\"5\" y=\"5\"/>"
                                 "</objectgroup>\n<imagelayer id=\"4\" name=\"sky\"/>\n"
                                 "<group id=\"5\" name=\"g\"><group id=\"6\" name=\"h\">" +
                                 Layer("top", " encoding=\"csv\"", Csv(WithEmptyCells(PatternIds(1)))) +
                                 "</group></group>\n");
                  },
                  "--layer top", [] { return LevelOfIds(WithEmptyCells(PatternIds(1)), 1); }},
        TakenCase{"TwoTilesetsOneUsed",
                  [](const Folder&) {
                    // The second tileset has tiles of the wrong size, yet the map is taken,
                    // because the ids of the pattern end at 256 and none reaches 301. An unused
                    // tileset does not make a map unfit.
                    return MapOf(std::string(kTileset) +
                                 "<tileset firstgid=\"301\" name=\"other\" tilewidth=\"16\" tileheight=\"16\"/>\n" +
                                 Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))));
                  },
                  "", [] { return LevelOfIds(PatternIds(1), 1); }}),
    [](const testing::TestParamInfo<TakenCase>& info) { return info.param.name; });

// --- Refused maps: the reason, the way out, and nothing written -------------

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Changes the first match only and returns the text unchanged if there is none. In a refused row
  // a search text that no longer matches leaves a good map, whose import succeeds, so the test
  // fails loudly and does not pass on the wrong grounds.
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Puts one chosen id into an otherwise good map. The index counts along the rows, so the default 3
// is column 3, row 0, and 21 is column 1, row 1; the messages expected by the rows name these
// places.
std::string WithCell(uint32_t id, size_t at = 3) {
  std::vector<uint32_t> ids = PatternIds(1);
  ids[at] = id;
  return MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(ids)));
}

// Each text in said must occur somewhere in the message, so a row can check the reason and the way
// out separately and leave the words between them free. An empty text from write means that
// map.tmx is already there in some other form, such as a FIFO.
struct RefusedCase {
  const char* name;
  std::function<std::string(const Folder&)> write;  // the map's text, or "" when the row made map.tmx itself
  const char* options;
  std::vector<const char*> said;  // what the message holds
  bool followsLinks = false;      // a row of symbolic links, which programs under wine don't see
};

class RefusedMap : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedMap, SaysWhyAndWritesNothing) {
  const RefusedCase& row = GetParam();
  if (kUnderWine && row.followsLinks) GTEST_SKIP() << "programs under wine don't see symbolic links";
  Folder folder;
  MakeMapFolder(folder);
  // A good level is already in place, so the comparison of snapshots also shows that a refusal
  // leaves an existing level alone, not just that no new one appears.
  e2e::WriteFile(folder.At("vmr.lvl"), e2e::MakeLevelFile(20));
  std::string text = row.write(folder);
  if (!text.empty()) WriteText(folder.At("map.tmx"), text);
  // Taken after the row has set up its files and before the tool runs, so the only differences it
  // can show are the tool's own.
  const auto before = Snapshot(folder);
  ToolResult result = RunTool(folder, std::string("import-tmx map.tmx ") + row.options);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("level-tool: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with(" (nothing was written)\n")) << result.err;
  for (const char* words : row.said) EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
  EXPECT_EQ(Snapshot(folder), before);
}

// All opening tags come first and then all closing ones, so the XML is well-formed at any depth
// and the nesting itself is the one thing to refuse. The row uses 100,000 levels, far more than a
// reader that calls itself for each level could count on surviving.
std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<group>";
    close += "</group>";
  }
  return MapOf(kTileset + open + close);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedMap,
    testing::Values(
        RefusedCase{"TwoTileLayers",
                    [](const Folder&) {
                      return MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))) +
                                   Layer("b", " encoding=\"csv\"", Csv(PatternIds(1))));
                    },
                    "",
                    {"map.tmx: it has 2 tile layers, \"a\" and \"b\"; pick the one to import with --layer NAME"}},
        RefusedCase{"NoLayerOfThatName",
                    [](const Folder&) { return PlainMap(); },
                    "--layer b",
                    {"no tile layer named \"b\"; its tile layers are \"a\""}},
        RefusedCase{"TwoLayersOfThatName",
                    [](const Folder&) {
                      return MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))) +
                                   Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))));
                    },
                    "--layer a",
                    {"2 tile layers named \"a\"; in Tiled, rename"}},
        RefusedCase{"Infinite",
                    [](const Folder&) { return Replaced(PlainMap(), "infinite=\"0\"", "infinite=\"1\""); },
                    "",
                    {"infinite map", "untick Infinite in Map > Map Properties"}},
        RefusedCase{
            "Chunks",
            [](const Folder&) { return MapOf(kTileset + Layer("a", " encoding=\"csv\"", "<chunk x=\"0\" y=\"0\"/>")); },
            "",
            {"chunks", "untick Infinite"}},
        RefusedCase{"Zstd",
                    [](const Folder&) {
                      return MapOf(kTileset + Layer("a", " encoding=\"base64\" compression=\"zstd\"", "KLUv/QBYAA=="));
                    },
                    "",
                    {"Zstandard", "Tile Layer Format", "Base64 (zlib compressed) or CSV"}},
        RefusedCase{"Json",
                    [](const Folder&) { return std::string("{ \"height\": 12, \"layers\": [] }\n"); },
                    "",
                    {"saved as JSON", "Tiled map file (*.tmx)"}},
        RefusedCase{"ThirteenRows",
                    [](const Folder&) { return Replaced(PlainMap(), "height=\"12\"", "height=\"13\""); },
                    "",
                    {"13 rows high; a level is 12", "Map > Resize Map"}},
        RefusedCase{"TilesOf16",
                    [](const Folder&) { return Replaced(PlainMap(), "tilewidth=\"32\"", "tilewidth=\"16\""); },
                    "",
                    {"its tiles are 16 x 32 pixels; a level's are 32 x 32"}},
        RefusedCase{"TilesetOf16",
                    [](const Folder&) {
                      // The replacement is made in the tileset's text before the map is built. In
                      // the finished map the first tileheight="32" is the map's own, and the row
                      // would then test the map's tile size instead.
                      return MapOf(Replaced(kTileset, "tileheight=\"32\"", "tileheight=\"16\"") +
                                   Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))));
                    },
                    "",
                    {"tileset \"EX\" has tiles of 32 x 16 pixels"}},
        RefusedCase{"TilesetFileOf16",
                    [](const Folder& folder) {
                      WriteText(folder.At("small.tsx"), "<tileset name=\"s\" tilewidth=\"16\" tileheight=\"16\"/>");
                      return MapOf("<tileset firstgid=\"1\" source=\"small.tsx\"/>" +
                                   Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))));
                    },
                    "",
                    {"its tileset \"small.tsx\" has tiles of 16 x 16 pixels"}},
        RefusedCase{"TilesetFileMissing",
                    [](const Folder&) {
                      return MapOf("<tileset firstgid=\"1\" source=\"gone.tsx\"/>" +
                                   Layer("a", " encoding=\"csv\"", Csv(PatternIds(1))));
                    },
                    "",
                    {"its tileset \"gone.tsx\" can't be read", "embed the tileset"}},
        RefusedCase{"TwoTilesetsInUse",
                    [](const Folder&) {
                      // Cell 25 is column 5, row 1, and id 305 is tile 4 of the tileset that
                      // starts at 301. Both tilesets have tiles of 32 x 32, so the mixture is the
                      // one reason to refuse the map.
                      std::vector<uint32_t> ids = PatternIds(1);
                      ids[25] = 305;
                      return MapOf(std::string(kTileset) +
                                   "<tileset firstgid=\"301\" name=\"other\" tilewidth=\"32\" tileheight=\"32\"/>" +
                                   Layer("a", " encoding=\"csv\"", Csv(ids)));
                    },
                    "",
                    {"draws with two tilesets, \"EX\"", "\"other\" (at column 5, row 1)"}},
        RefusedCase{"Flipped",
                    [](const Folder&) { return WithCell(0x80000005u); },
                    "",
                    {"the tile at column 3, row 0 is flipped or rotated", "paint it again unflipped"}},
        RefusedCase{"RotatedHexagonally",
                    [](const Folder&) { return WithCell(0x10000005u, 21); },
                    "",
                    {"column 1, row 1 is flipped or rotated"}},
        RefusedCase{"IdPast256",
                    [](const Folder&) { return WithCell(258); },
                    "",
                    {"the tile at column 3, row 0 is tile 257 of \"EX\"", "tiles 0 to 255"}},
        RefusedCase{"IdInNoTileset",
                    [](const Folder&) { return MapOf(Layer("a", " encoding=\"csv\"", Csv(PatternIds(1)))); },
                    "",
                    {"which no tileset of the map holds"}},
        RefusedCase{"WiderThan5453",
                    [](const Folder&) { return Replaced(PlainMap(), "width=\"20\"", "width=\"5454\""); },
                    "",
                    {"5454 columns wide; a level has at most 5453"}},
        RefusedCase{"HugeWidth",
                    [](const Folder&) { return Replaced(PlainMap(), "width=\"20\"", "width=\"4294967295\""); },
                    "",
                    {"4294967295 columns wide"}},
        RefusedCase{"NarrowerThan19",
                    [](const Folder&) { return Replaced(PlainMap(), "width=\"20\"", "width=\"18\""); },
                    "",
                    {"18 columns wide; a level has at least 19"}},
        RefusedCase{"LayerOfAnotherSize",
                    [](const Folder&) {
                      // The search text runs on to <data so that it matches the layer's size and
                      // not the map's, which is followed by the tile width. The map still says 20
                      // columns, so the two disagree.
                      return Replaced(PlainMap(), "width=\"20\" height=\"12\">\n  <data",
                                      "width=\"99999\" height=\"12\">\n  <data");
                    },
                    "",
                    {"layer \"a\" is \"99999\" x \"12\" cells; the map is 20 x 12"}},
        RefusedCase{"Isometric",
                    [](const Folder&) { return Replaced(PlainMap(), "\"orthogonal\"", "\"isometric\""); },
                    "",
                    {"its orientation is \"isometric\"", "Orthogonal"}},
        RefusedCase{"CellTooMany",
                    [](const Folder&) { return Replaced(PlainMap(), "</data>", ",1</data>"); },
                    "",
                    {"layer \"a\" holds more than the map's 20 x 12 cells"}},
        RefusedCase{"CellTooFew",
                    [](const Folder&) {
                      // One cell fewer than 20 x 12, so a short layer must be refused with its
                      // count and not filled up with tile 0.
                      std::vector<uint32_t> ids = PatternIds(1);
                      ids.pop_back();
                      return MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(ids)));
                    },
                    "",
                    {"layer \"a\" holds 239 cells; the map's 20 x 12 are 240"}},
        RefusedCase{"CsvNotANumber",
                    [](const Folder&) { return Replaced(PlainMap(), "\n1,", "\n1,x,"); },
                    "",
                    {"its CSV data holds \"x\", which is no part of a tile id"}},
        RefusedCase{"ZlibBomb",
                    [](const Folder&) {
                      // 64 MiB of one repeated byte, which deflate packs to roughly a thousandth
                      // of its size. The map needs 960 bytes, so the message about too many cells
                      // can be given long before the whole has been unpacked.
                      return MapOf(kTileset + Layer("a", " encoding=\"base64\" compression=\"zlib\"",
                                                    Base64(Deflate(std::string(size_t{64} << 20, '\1'), 15))));
                    },
                    "",
                    {"layer \"a\" holds more than the map's 20 x 12 cells"}},
        RefusedCase{"HugeBase64",
                    [](const Folder&) {
                      // 4 MiB of data without compression, over a million cells where 240 are
                      // wanted, written as about 5.6 million letters. It checks the same limit on
                      // the path that doesn't go through zlib.
                      return MapOf(kTileset + Layer("a", " encoding=\"base64\"", Base64(std::string(4 << 20, '\1'))));
                    },
                    "",
                    {"layer \"a\" holds more than the map's 20 x 12 cells"}},
        RefusedCase{"DamagedZlib",
                    [](const Folder&) {
                      return MapOf(kTileset + Layer("a", " encoding=\"base64\" compression=\"zlib\"",
                                                    Base64("not zlib data at all")));
                    },
                    "",
                    {"its zlib data is damaged"}},
        RefusedCase{"ZlibCutShort",
                    [](const Folder&) {
                      // The first half still begins with a correct zlib header and valid data, so
                      // the error met is the missing end and not damage. The message has to tell
                      // the two apart.
                      std::string packed = Deflate(LittleEndian(PatternIds(1)), 15);
                      return MapOf(kTileset + Layer("a", " encoding=\"base64\" compression=\"zlib\"",
                                                    Base64(packed.substr(0, packed.size() / 2))));
                    },
                    "",
                    {"compressed data ends before its own end"}},
        RefusedCase{"BillionLaughs",
                    [](const Folder&) {
                      // Each entity is ten times the one before: l1 is ten l0, and l9 would be a
                      // thousand million times "lol", some 3 GB from a short file. The refusal has
                      // to come from the declarations in the DOCTYPE, before the layer's name asks
                      // for l9.
                      std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE map [\n <!ENTITY l0 \"lol\">\n";
                      for (int i = 1; i < 10; ++i) {
                        std::string previous = "&l" + std::to_string(i - 1) + ";";
                        doctype += " <!ENTITY l" + std::to_string(i) + " \"";
                        for (int k = 0; k < 10; ++k) doctype += previous;
                        doctype += "\">\n";
                      }
                      return doctype + "]>\n<map width=\"20\" height=\"12\" tilewidth=\"32\" tileheight=\"32\">" +
                             "<layer name=\"&l9;\"/></map>\n";
                    },
                    "",
                    {"its DOCTYPE declares things of its own", "expands no entity"}},
        RefusedCase{"ExternalEntity",
                    [](const Folder&) {
                      // The DOCTYPE points to an outside file and the layer's name uses an entity
                      // that is not declared here. The message must be about the DOCTYPE, which
                      // comes first in the text, and must name the file without bringing in its
                      // contents.
                      return std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"file:///etc/passwd\">\n") +
                             "<map width=\"20\" height=\"12\" tilewidth=\"32\" tileheight=\"32\">" +
                             "<layer name=\"&secret;\"/></map>\n";
                    },
                    "",
                    {"its DOCTYPE names an outside DTD, \"file:///etc/passwd\"", "delete the <!DOCTYPE> line"}},
        RefusedCase{"UndeclaredEntity",
                    [](const Folder&) { return Replaced(PlainMap(), "name=\"a\"", "name=\"&x;\""); },
                    "",
                    {"its XML is broken at line 4, column 2: undefined entity"}},
        RefusedCase{
            "DeepNesting", [](const Folder&) { return Nested(100000); }, "", {"its elements nest more than 64 deep"}},
        RefusedCase{"NotXml",
                    [](const Folder&) { return std::string("width=20 height=12\n"); },
                    "",
                    {"its XML is broken at line 1, column 6: not well-formed (invalid token)"}},
        RefusedCase{"ATilesetNotAMap",
                    [](const Folder&) { return std::string("<tileset tilewidth=\"32\" tileheight=\"32\"/>"); },
                    "",
                    {"it is a Tiled tileset, not a map"}},
        RefusedCase{"AFifo",
                    [](const Folder& folder) {
                      // The empty string keeps the test from writing map.tmx afterwards: opening
                      // the FIFO for writing would wait for a reader that never comes.
                      mkfifo(folder.At("map.tmx").c_str(), 0644);
                      return std::string();
                    },
                    "",
                    {"map.tmx is a FIFO, not a file"}},
        RefusedCase{"WidthNotLengthTxts",
                    [](const Folder& folder) {
                      // A leading 0 makes the width octal, so 030 is 3 * 8 = 24 and not 30. The
                      // map has 20 columns, and without --length the tool may not settle the
                      // difference by itself.
                      WriteText(folder.At("length.txt"), "030 vmr.lvl\n");
                      return PlainMap();
                    },
                    "",
                    {"map.tmx is 20 columns wide and length.txt gives 24 (\"030\": a leading 0 means octal): add "
                     "--length to write 20 into length.txt too"}},
        RefusedCase{"LengthTxtRefused",
                    [](const Folder& folder) {
                      // The map itself is good. The import must stop at the settings, since
                      // without a width and a name from them it can't tell which level it would
                      // replace.
                      WriteText(folder.At("length.txt"), "abc\n");
                      return PlainMap();
                    },
                    "",
                    {"level-tool: length.txt: the level width is not a number: \"abc\" (nothing was written)"}},
        RefusedCase{"LengthForAnotherLevel",
                    [](const Folder&) { return PlainMap(); },
                    "-o other.lvl --length",
                    {"--length writes the width into length.txt, which names \"vmr.lvl\", not \"other.lvl\""}},
        RefusedCase{
            "IntoTheTileSheet", [](const Folder&) { return PlainMap(); }, "-o ex.bmp", {"leads to the kit's own file"}},
        RefusedCase{"OutOfTheFolder",
                    [](const Folder&) { return PlainMap(); },
                    "-o ../elsewhere.lvl",
                    {"leads out of the level folder"}},
        RefusedCase{"LengthTxtLinkedToTheLevel",
                    [](const Folder& folder) {
                      // A text that reads as settings naming itself.
                      WriteText(folder.At("x.lvl"), "21 x.lvl\n");
                      // length.txt now leads to x.lvl, whose text in turn names x.lvl as the
                      // level. Level and settings would then be one file, and writing either would
                      // destroy the other. The true at the end of the row has it skipped under
                      // wine.
                      fs::remove(folder.At("length.txt"));
                      fs::create_symlink("x.lvl", folder.At("length.txt"));
                      return PlainMap();
                    },
                    "--length",
                    {"length.txt leads to the level file \"x.lvl\""},
                    true},
        RefusedCase{"UnsavedWorkBeside",
                    [](const Folder& folder) {
                      // A recovery file is a dot, the level's name and ".recovery", beside the
                      // level. It holds a valid level of the same width, so the refusal rests on
                      // its being there and not on its contents.
                      e2e::WriteFile(folder.At(".vmr.lvl.recovery"), e2e::MakeLevelFile(20));
                      return PlainMap();
                    },
                    "",
                    {".vmr.lvl.recovery holds unsaved work on \"vmr.lvl\"", "start the editor"}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// --- How an import replaces the level and length.txt ------------------------

struct LengthCase {
  // The name is GoogleTest's, the settings are compared byte for byte with settingsAfter, and
  // levelFile is where the level must end up, which depends on the name in length.txt or on -o.
  const char* name;
  std::string settings;  // length.txt before, or "" for none
  const char* options;
  std::string settingsAfter;
  const char* levelFile;  // where the level goes
};

class ImportLength : public testing::TestWithParam<LengthCase> {};

// A 25-column map with --length: the level at 25 columns, and length.txt
// changed only in the width's characters.
TEST_P(ImportLength, WritesTheWidthAndKeepsEveryOtherByte) {
  const LengthCase& row = GetParam();
  Folder folder;
  MakeMapFolder(folder);
  e2e::WriteFile(folder.At("vmr.lvl"), e2e::MakeLevelFile(20));
  // MakeMapFolder has already written a length.txt, which must go so that the rows with empty
  // settings really start without one.
  fs::remove(folder.At("length.txt"));
  if (!row.settings.empty()) WriteText(folder.At("length.txt"), row.settings);
  // 25 x 12 = 300 cells, running through ids 1 to 256 and then from 1 again. Csv breaks its lines
  // after 20 cells, so in this map the lines of text are not the rows.
  std::vector<uint32_t> ids(25 * 12);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = 1 + static_cast<uint32_t>(i % 256);
  // The map's width, then its layer's.
  std::string map = MapOf(kTileset + Layer("a", " encoding=\"csv\"", Csv(ids)));
  // The inner call changes the map's width, the first match. That one then no longer matches, so
  // the same replacement made again reaches the layer's. Both must change, as a layer whose size
  // differs from its map's is refused.
  map = Replaced(Replaced(map, "width=\"20\"", "width=\"25\""), "width=\"20\"", "width=\"25\"");
  WriteText(folder.At("map.tmx"), map);
  ToolResult result = RunTool(folder, std::string("import-tmx map.tmx --length ") + row.options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadText(folder.At("length.txt")), row.settingsAfter);
  // 25 columns of 12 bytes and the end byte make 301, the size that info reports below.
  EXPECT_EQ(ReadText(folder.At(row.levelFile)).size(), 25u * 12 + 1);
  // The editor reads both as one level.
  ToolResult info = RunTool(folder, "info");
  EXPECT_NE(info.out.find("width: 25 columns (from length.txt)\nsize on disk: 301 bytes\nwell-formed: yes\n"),
            std::string::npos)
      << info.out;
}

// The old widths 20, 0x14 and 024 are all twenty, in decimal, hexadecimal and octal, and each
// becomes a decimal 25. What stands around the number stays: the byte order mark, the space, the
// CR LF line ends, and a name that follows the digits directly. Without a length.txt a new one is
// made, naming vmr.lvl or the file given with -o.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImportLength,
    testing::Values(LengthCase{"Plain", "20 vmr.lvl\n", "", "25 vmr.lvl\n", "vmr.lvl"},
                    LengthCase{"MarkCrLfAndHexadecimal", "\xEF\xBB\xBF 0x14\r\ncastle.lvl\r\n", "",
                               "\xEF\xBB\xBF 25\r\ncastle.lvl\r\n", "castle.lvl"},
                    LengthCase{"OctalBeforeTheName", "024castle.lvl", "", "25castle.lvl", "castle.lvl"},
                    LengthCase{"SameLevelNamedByO", "20 vmr.lvl\n", "-o ./vmr.lvl", "25 vmr.lvl\n", "vmr.lvl"},
                    LengthCase{"NoLengthTxt", "", "", "25 vmr.lvl\n", "vmr.lvl"},
                    LengthCase{"NoLengthTxtAndO", "", "-o castle.lvl", "25 castle.lvl\n", "castle.lvl"}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

// The backup rule is the save's: a file that holds more than the new level
// is kept, a level of at most its width is not; and length.txt that already
// gives the width is left as it was, file and all.
TEST(ImportTmx, KeepsWhatTheLevelWouldNotHoldAndLeavesAMatchingLengthTxt) {
  Folder folder;
  MakeMapFolder(folder);
  // 30 columns are 361 bytes, and the imported level holds 20 columns in 241. Ten columns would be
  // lost without the backup.
  const std::vector<uint8_t> wider = e2e::MakeLevelFile(30);
  e2e::WriteFile(folder.At("vmr.lvl"), wider);
  WriteText(folder.At("length.txt"), "20 vmr.lvl\n");
  struct stat settingsBefore;
  ASSERT_EQ(stat(folder.At("length.txt").c_str(), &settingsBefore), 0);
  WriteText(folder.At("map.tmx"), PlainMap());
  ToolResult result = RunTool(folder, "import-tmx map.tmx --length");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "vmr.lvl: the 20 columns of layer \"a\" of \"map.tmx\"; the file it replaced is kept as \"vmr.lvl.bak\"\n");
  EXPECT_EQ(ReadText(folder.At("vmr.lvl.bak")), LevelText(wider));
  EXPECT_EQ(ReadText(folder.At("vmr.lvl")), LevelOfIds(PatternIds(1), 1));
  struct stat settingsAfter;
  ASSERT_EQ(stat(folder.At("length.txt").c_str(), &settingsAfter), 0);
  // The same inode number means that the file was not replaced by a new one under its name, which
  // comparing the text alone could not show: the text would be "20 vmr.lvl" either way.
  EXPECT_EQ(settingsAfter.st_ino, settingsBefore.st_ino);

  // Again: the level is now one of this width, so nothing more is kept.
  result = RunTool(folder, "import-tmx map.tmx");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The name vmr.lvl.bak is taken since the first import, so a second backup would need another
  // name. Looking for the .1 form shows that none was made.
  EXPECT_FALSE(fs::exists(folder.At("vmr.lvl.1.bak")));
}

// A new length.txt names the level as the editor must read it: a path that
// leads into the folder, absolute or through "..", as the name inside it.
TEST(ImportTmx, NamesTheLevelInANewLengthTxtAsTheEditorReadsIt) {
  Folder folder;
  MakeMapFolder(folder);
  WriteText(folder.At("map.tmx"), PlainMap());
  // The folder has to exist for sub/../y.lvl to be a path the system can follow.
  fs::create_directory(folder.At("sub"));
  for (const std::string& output : {fs::absolute(folder.At("x.lvl")).string(), std::string("sub/../y.lvl")}) {
    SCOPED_TRACE(output);
    // A Windows program takes no POSIX path.
    if (kUnderWine && output.front() == '/') continue;
    // Each turn starts without a length.txt, since the name is chosen only when a new one is
    // written. One left by the turn before would name x.lvl, and --length would refuse to write
    // the width for y.lvl.
    fs::remove(folder.At("length.txt"));
    ToolResult result = RunTool(folder, "import-tmx map.tmx --length -o '" + output + "'");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string name = fs::path(output).filename().string();
    EXPECT_EQ(ReadText(folder.At("length.txt")), "20 " + name + "\n");
    // A second run without -o has to find the level through the name just written, so it checks
    // that the name works and not only how it is spelled.
    ToolResult info = RunTool(folder, "info");
    EXPECT_EQ(info.exitStatus, 0) << info.err;
  }
}

// A length.txt that is a link is written at its end, inside the folder, and
// stays a link.
TEST(ImportTmx, WritesLengthTxtAtTheEndOfItsLink) {
  if (kUnderWine) GTEST_SKIP() << "programs under wine don't see symbolic links";
  Folder folder;
  MakeMapFolder(folder);
  fs::remove(folder.At("length.txt"));
  fs::create_directory(folder.At("settings"));
  // The width differs from the map's 20, so the tool has to write. Had it been 20 already, the
  // file would be left alone and nothing would be shown about links.
  WriteText(folder.At("settings/width.txt"), "30 vmr.lvl\n");
  fs::create_symlink("settings/width.txt", folder.At("length.txt"));
  WriteText(folder.At("map.tmx"), PlainMap());
  ToolResult result = RunTool(folder, "import-tmx map.tmx --length");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Writing a new file over the name length.txt would turn the link into a plain file and leave
  // settings/width.txt at 30, so both the link and the text at its end are checked.
  EXPECT_TRUE(fs::is_symlink(folder.At("length.txt")));
  EXPECT_EQ(ReadText(folder.At("settings/width.txt")), "20 vmr.lvl\n");
}

// While an editor has the level open, the import is refused and the level
// is as the editor found it; the editor's save is its own.
TEST(ImportTmx, IsRefusedWhileAnEditorHasTheLevelOpen) {
  if (kUnderWine) GTEST_SKIP() << "the editor is held on a FIFO, which the Windows editor under wine does not open";
  // Two folders keep things apart: work holds the level and is where the tool runs, while root
  // holds the editor's script, FIFO, temporary files, state and standard error.
  Folder work, root;
  e2e::WriteFixtures(work.path, "20 vmr.lvl\n");
  const std::vector<uint8_t> level = e2e::MakeLevelFile(20);
  e2e::WriteFile(work.At("vmr.lvl"), level);
  WriteText(work.At("map.tmx"), PlainMap());
  // The editor opens the FIFO to dump a frame into it and waits there until
  // it is read: meanwhile it has the level open, for sure.
  const std::string fifo = root.At("held.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  WriteText(root.At("script.txt"), "wait 1\ndump " + fifo + "\nkey escape\n");
  fs::create_directory(root.At("tmp"));
  const e2e::RunFolders folders{root.path, work.path, root.At("tmp"), root.At("state")};
  const pid_t editor = e2e::StartEditorChild(folders, root.At("script.txt"), root.At("stderr.txt"));
  // Opening a FIFO for reading waits until another process opens it for writing. When this
  // returns, the editor has reached its dump command, so no sleep or polling is needed before the
  // import is tried.
  int held = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  ToolResult result = RunTool(work, "import-tmx map.tmx");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err,
            "level-tool: vmr.lvl is open in an editor: close it there, then import again (nothing was written)\n");
  EXPECT_EQ(ReadText(work.At("vmr.lvl")), LevelText(level));

  char buffer[65536];
  // Reads until the editor closes its end and read gives 0. This lets the dump finish, after which
  // the script goes on to the escape key and the editor ends. Closing the FIFO with data still to
  // come would break the editor's write.
  while (read(held, buffer, sizeof buffer) > 0) {
  }
  close(held);
  // Waits for the editor to end before the second import; until then it could still have the level
  // open, and the import would be refused again.
  e2e::ChildEnd end = e2e::AwaitEditorChild(editor, root.At("stderr.txt"));
  EXPECT_EQ(end.exitStatus, 0) << end.standardError;
  // Once it is closed, the import goes through.
  result = RunTool(work, "import-tmx map.tmx");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadText(work.At("vmr.lvl")), LevelOfIds(PatternIds(1), 1));
}

// --- export-tmx --------------------------------------------------------------

TEST(ExportTmx, WritesBesideTheLevelAndReplacesOnlyAMap) {
  Folder folder;
  MakeLevelFolder(folder, 20);
  ToolResult result = RunTool(folder, "export-tmx");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "vmr.tmx: the 20 columns of \"vmr.lvl\" as a Tiled map, its tiles from \"EX.BMP\"\n");
  // The image carries trans="ff0000", so pure red is the transparent colour in Tiled. In the first
  // row of the CSV the second number is the level's byte at offset 12, the top of column 1: tile
  // 84, written as id 85.
  const std::string map = ReadText(folder.At("vmr.tmx"));
  EXPECT_NE(map.find("<image source=\"EX.BMP\" trans=\"ff0000\" width=\"640\" height=\"480\"/>"), std::string::npos);
  EXPECT_NE(map.find("<data encoding=\"csv\">\n1,85,169,"), std::string::npos) << "cell n is id n + 1";
  // Again over its own map, in another format.
  result = RunTool(folder, "export-tmx --layer-format=zlib");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(ReadText(folder.At("vmr.tmx")).find("compression=\"zlib\""), std::string::npos);

  // A mistyped -o costs nothing, nor does a map you protected.
  WriteText(folder.At("notes.txt"), "my notes\n");
  // This one does hold a map, so the rule about replacing only maps would let it be overwritten.
  // What protects it is the missing write permission set on the next line, which still lets
  // Snapshot read it.
  WriteText(folder.At("kept.tmx"), "<map/>\n");
  fs::permissions(folder.At("kept.tmx"), fs::perms::owner_read);
  const auto before = Snapshot(folder);
  // The first three name existing files that are no maps: notes, the level itself and its
  // settings. The last has a good target, the vmr.tmx from before, but an unknown format, so the
  // options have to be checked before the old map is touched.
  for (const char* refused : {"-o notes.txt", "-o vmr.lvl", "-o length.txt", "-o kept.tmx", "--layer-format xml"}) {
    SCOPED_TRACE(refused);
    result = RunTool(folder, std::string("export-tmx ") + refused);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.err.starts_with("level-tool: ")) << result.err;
  }
  // One comparison after all five runs is enough, as a change made by any of them would still show
  // here.
  EXPECT_EQ(Snapshot(folder), before);
}

}  // namespace
}  // namespace level_tool_test
