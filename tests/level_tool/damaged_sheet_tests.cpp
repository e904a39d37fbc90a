// Tile sheets the kit refuses, each said whole in the kit's own words with
// the file, the reason and the way to a sheet it takes: by the shipped
// editor (the box holds the refusal and, after a blank line, the way out),
// by the level tool's picture, and by its sheet command for the drawings it
// can't take. No text of a decoder reaches any of them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;

// The way out, ending in the level tool's command as it is typed in the
// level folder: its path from the build, on Windows a path of its own.
std::string WayOut(const std::string& command) {
  return "make EX.BMP from the drawing (any PNG or BMP of up to 640 x 480 pixels, its transparency kept), or save it "
         "from the drawing program as a 256-colour BMP. To make it from the drawing, in the level folder: " +
         command + " sheet DRAWING.png";
}

// The command the way out in text names, when it is one of the level tool.
std::string ToolCommandIn(const std::string& text) {
  const std::string before = "in the level folder: ", after = " sheet DRAWING.png";
  size_t start = text.find(before), end = text.find(after);
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  std::string command = text.substr(start + before.size(), end - start - before.size());
  std::string bare = command;
  if (bare.size() > 1 && (bare.front() == '"' || bare.front() == '\'')) bare = bare.substr(1, bare.size() - 2);
  return bare.ends_with("level-tool") || bare.ends_with("level-tool.exe") ? command : "";
}

// Words of the decoders' own texts, which must never show.
const char* const kLibraryWords[] = {"datastream", "A BMP image", "pixel format", "bad dimensions", "not supported",
                                     "IDAT",       "CRC error",   "zlib",         "libpng",         "Leptonica"};

void PutLittle(std::string& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A PNG chunk's checksum made right again after its bytes were changed, so
// that what is judged is the change itself. at: where the chunk's type is.
void FixChunkChecksum(std::string& png, size_t at) {
  const auto* bytes = reinterpret_cast<const Bytef*>(png.data());
  const uint32_t length =
      uint32_t{bytes[at - 4]} << 24 | uint32_t{bytes[at - 3]} << 16 | uint32_t{bytes[at - 2]} << 8 | bytes[at - 1];
  const uint32_t checksum = static_cast<uint32_t>(crc32(0, bytes + at, 4 + length));
  for (int i = 0; i < 4; ++i) png[at + 4 + length + i] = static_cast<char>(checksum >> (24 - 8 * i));
}

std::string FixtureSheet(const Folder& folder) {
  e2e::WriteBitmap8(folder.At("good.bmp"), e2e::MakeTileSheet(), e2e::FixturePalette());
  return ReadText(folder.At("good.bmp"));
}

// A 32-bit sheet with bit-field masks in a 56-byte header.
std::string BitFieldSheet(uint32_t red, uint32_t green, uint32_t blue) {
  std::string bytes(14 + 56, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLittle(bytes, 10, 14 + 56, 4);
  for (auto [at, value] : {std::pair{14, 56u}, {18, 640u}, {22, 480u}, {30, 3u}, {34, 640u * 480 * 4}}) {
    PutLittle(bytes, static_cast<size_t>(at), value, 4);
  }
  PutLittle(bytes, 26, 1, 2);
  PutLittle(bytes, 28, 32, 2);
  PutLittle(bytes, 54, red, 4);
  PutLittle(bytes, 58, green, 4);
  PutLittle(bytes, 62, blue, 4);
  bytes += std::string(640u * 480 * 4, '\x40');
  PutLittle(bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
  return bytes;
}

struct Damage {
  const char* what;
  std::string (*make)(const std::string& good);
  const char* reason;
};

TEST(DamagedSheets, EachIsRefusedInTheKitsWordsWithTheWayOut) {
  const Damage rows[] = {
      {"pixels past the end of the file",
       [](const std::string& good) {
         std::string bytes = good;
         PutLittle(bytes, 10, 0x7FFFFFFF, 4);
         return bytes;
       },
       "it holds fewer bytes than its header claims"},
      {"a pixel outside a colour table of 16",
       [](const std::string& good) {
         std::string bytes = good;
         PutLittle(bytes, 46, 16, 4);
         return bytes;
       },
       "a pixel gives a colour its colour table does not hold"},
      {"run-lengths that end before the last row",
       [](const std::string& good) {
         std::string bytes = good.substr(0, 1078);
         PutLittle(bytes, 30, 1, 4);
         for (int i = 0; i < 1200; ++i) bytes += "\x02\x05";
         return bytes;
       },
       "it holds fewer bytes than its header claims"},
      {"a header of an OS/2 kind",
       [](const std::string& good) {
         std::string bytes = good;
         PutLittle(bytes, 14, 16, 4);
         return bytes;
       },
       "its header is of an unknown kind (16 bytes)"},
      {"bit-field masks that are no colours", [](const std::string&) { return BitFieldSheet(1, 2, 4); },
       "its header gives colour masks that can't be read"},
      {"a PNG under the name", [](const std::string&) { return std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16); },
       "not a BMP file (it is a PNG image)"},
      {"an empty file", [](const std::string&) { return std::string(); }, "not a BMP file (it is empty)"},
  };
  for (const Damage& row : rows) {
    SCOPED_TRACE(row.what);
    Folder folder;
    const std::string good = FixtureSheet(folder);
    WriteText(folder.At("EX.BMP"), row.make(good));
    e2e::WriteBitmap8(folder.At("EDIT.BMP"), e2e::MakeEditorImages(), e2e::FixturePalette());
    WriteText(folder.At("length.txt"), "100 vmr.lvl\n");
    const std::string refusal = std::string("EX.BMP: ") + row.reason + ": tiles loading FAILED";

    WriteText(folder.At("script.txt"), "wait 1\n");
    fs::create_directories(folder.At("tmp"));
    const e2e::RunResult editor =
        e2e::RunEditor(folder.path, folder.At("script.txt"), folder.At("tmp"), folder.path, "");
    EXPECT_EQ(editor.exitStatus, 1);
    std::string wayOut = WayOut(ToolCommandIn(editor.standardError));
    wayOut[0] = 'M';
    EXPECT_EQ(editor.standardError, "Quillmoor: " + refusal + "\n\n" + wayOut + "\n");

    const ToolResult tool = RunTool(folder, "picture -o level.png");
    EXPECT_EQ(tool.exitStatus, 2);
    EXPECT_EQ(tool.err, "level-tool: " + refusal + "\nlevel-tool: " + WayOut(ToolCommandIn(tool.err)) + "\n");
    for (const char* words : kLibraryWords) {
      EXPECT_EQ((editor.standardError + tool.err).find(words), std::string::npos) << words;
    }
  }
}

// The way out names the level tool as it is typed: installed on the PATH,
// quillmoor-level-tool.
TEST(DamagedSheets, WayOutNamesTheToolAsItRuns) {
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  GTEST_SKIP() << "a link to the Linux program";
#endif
  Folder folder;
  WriteText(folder.At("EX.BMP"), "not a sheet");
  WriteText(folder.At("length.txt"), "100 vmr.lvl\n");
  fs::create_symlink(QUILLMOOR_LEVEL_TOOL_PATH, folder.At("quillmoor-level-tool"));
  const std::string command =
      "cd '" + folder.path + "' && PATH=\"$PWD:$PATH\" quillmoor-level-tool picture -o x.png 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  EXPECT_TRUE(text.ends_with("in the level folder: quillmoor-level-tool sheet DRAWING.png\n")) << text;
}

// Drawings the sheet command can't take, and files it won't replace: each
// refusal names the file, says why and what to do, and writes nothing.
TEST(DamagedSheets, SheetCommandRefusesWithTheWayOut) {
  struct Row {
    const char* what;
    std::string draw;  // ImageMagick's arguments, or a shell command when it starts with "!"
    std::string arguments;
    std::string error;  // standard error, whole
  };
  const Row rows[] = {
      {"larger than a sheet", "-size 641x480 xc:white big.png", "sheet big.png",
       "level-tool: big.png is 641 x 480 pixels, larger than a tile sheet (640 x 480: 20 x 15 tiles of 32 x 32); "
       "crop it or scale it down to fit\n"},
      {"a huge size in its header", "-size 64x64 xc:white huge.png", "sheet huge.png",
       "level-tool: huge.png is 2147483647 x 64 pixels, larger than a tile sheet (640 x 480: 20 x 15 tiles of 32 x "
       "32); "
       "crop it or scale it down to fit\n"},
      {"a checksum that does not match", "-size 64x64 xc:white sum.png", "sheet sum.png",
       "level-tool: sum.png: it is damaged (a checksum does not match its data)\n"},
      {"a JPEG", "-size 64x64 xc:white photo.jpg", "sheet photo.jpg",
       "level-tool: photo.jpg: not a PNG or BMP image (it is a JPEG image); save the drawing as PNG\n"},
      {"cut short", "-size 640x480 plasma:fractal cut.png", "sheet cut.png",
       "level-tool: cut.png: it ends before its last pixel row\n"},
      {"its compressed pixels broken", "-size 640x480 plasma:fractal broken.png", "sheet broken.png",
       "level-tool: broken.png: its compressed pixels are damaged\n"},
      {"a missing drawing", "", "sheet nothing.png", "level-tool: nothing.png: no such file\n"},
      {"over a file that is no BMP", "-size 64x64 xc:white drawing.png", "sheet drawing.png -o vmr.lvl",
       "level-tool: vmr.lvl: the file there is not a BMP, so it is not replaced (pick another name with -o, or remove "
       "it)\n"},
      {"a colour that is none", "-size 64x64 xc:white drawing.png", "sheet drawing.png --background pink",
       "level-tool: --background needs a colour as #RRGGBB or R,G,B (#1E90FF or 30,144,255), not \"pink\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Folder folder;
    if (!row.draw.empty()) {
      ASSERT_EQ(std::system(("cd '" + folder.path + "' && convert " + row.draw).c_str()), 0);
    }
    // Damage made by hand: the width in the header (its checksum made
    // right, or not), the end cut off, the middle of the compressed pixels
    // overwritten (the checksum made right).
    for (const char* name : {"huge.png", "sum.png"}) {
      if (!fs::exists(folder.At(name))) continue;
      std::string bytes = ReadText(folder.At(name));
      PutLittle(bytes, 16, 0xFFFFFF7F, 4);  // big-endian 0x7FFFFFFF
      if (std::string(name) == "huge.png") FixChunkChecksum(bytes, 12);
      WriteText(folder.At(name), bytes);
    }
    if (fs::exists(folder.At("cut.png"))) {
      std::string bytes = ReadText(folder.At("cut.png"));
      WriteText(folder.At("cut.png"), bytes.substr(0, bytes.size() / 2));
    }
    if (fs::exists(folder.At("broken.png"))) {
      std::string bytes = ReadText(folder.At("broken.png"));
      const size_t chunk = bytes.find("IDAT");
      for (size_t i = chunk + 104; i < chunk + 404; ++i) bytes[i] = static_cast<char>(i * 37);
      FixChunkChecksum(bytes, chunk);
      WriteText(folder.At("broken.png"), bytes);
    }
    WriteText(folder.At("vmr.lvl"), "a level");
    const ToolResult tool = RunTool(folder, row.arguments);
    EXPECT_EQ(tool.exitStatus, 2);
    EXPECT_EQ(tool.err, row.error);
    EXPECT_EQ(tool.out, "");
    EXPECT_FALSE(fs::exists(folder.At("EX.BMP")));
    EXPECT_EQ(ReadText(folder.At("vmr.lvl")), "a level");
  }
}

}  // namespace
}  // namespace level_tool_test
