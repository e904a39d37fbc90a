// The calculator file read back: every level the converter writes comes
// back out of level-tool unpack byte for byte, as an independent reader of
// calculator files reads it too; a damaged file is refused by unpack, info
// and send alike, with the check and its offset, and nothing is written;
// and the level file goes only where a level may.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/converter/library_read.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;

// A well-formed level of width columns whose cells run through the tiles.
std::string Level(int width, int seed) {
  // Twelve bytes a column and the end byte 0xFF: 19 columns make 19 * 12 + 1 = 229 bytes.
  std::string bytes(static_cast<size_t>(width) * 12, '\0');
  // As 7 and 256 share no factor, the values run through all 256 bytes before they repeat. Two
  // seeds that differ by less than 256 give different bytes in every cell.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 256);
  return bytes + '\xFF';
}

// The shipped converter's abcd.89s of level bytes and a count, in folder.
std::string Convert(const Folder& folder, const std::string& level, const std::string& count) {
  WriteText(folder.At("packed.lvl"), level);
  // The converter asks for the level's name and the count on standard input, so printf answers
  // both. It runs inside the folder because abcd.89s is written to the current one.
  std::string command =
      "cd '" + folder.path + "' && printf 'packed.lvl\\n" + count + "\\n' | '" CONVERTER_PATH "' >/dev/null 2>&1";
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The source level is removed so that the tool has the calculator file alone to work from.
  fs::remove(folder.At("packed.lvl"));
  return ReadText(folder.At("abcd.89s"));
}

using CalcFileTest = LibraryReadTest;

TEST_F(CalcFileTest, EveryConvertedLevelUnpacksByteForByte) {
  struct Case {
    const char* title;
    std::string level;
    const char* count;
    // The count as info should report it from the file; count above is the text typed to the
    // converter.
    unsigned countByte;
    std::string said;                 // after "out.lvl written from abcd.89s: "
    const char* signature = nullptr;  // another software's, in place of the converter's
  };
  const std::string demo = ReadText(std::string(QUILLMOOR_DEMO_DIR) + "/vmr.lvl");
  // The rows cover both ends of the size range: no level bytes at all, and 5453 * 12 + 1 = 65437
  // bytes, with the counts 0 and 255 as the ends of one byte.
  const Case cases[] = {
      {"the empty level, no levels", "", "0", 0, "0 levels, 0 bytes"},
      {"the demo level", demo, "1", 1, "1 level, 100 columns, 1201 bytes"},
      {"the widest level, 255 levels", Level(5453, 3), "255", 255,
       "255 levels, 65437 bytes (one well-formed level of 5453 columns)"},
      {"the demo level as the TI-89's link software writes it", demo, "1", 1, "1 level, 100 columns, 1201 bytes",
       "**TI89**"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Folder folder;
    std::string file = Convert(folder, c.level, c.count);
    // The 98 bytes around the level are 0x56 = 86 of header, 2 of variable size, 8 that the
    // variable holds besides the level, and 2 of checksum.
    ASSERT_EQ(file.size(), c.level.size() + 98);
    if (c.signature != nullptr) {
      // Both signatures have 8 characters, so no offset moves, and the checksum adds up from
      // offset 0x56 only, so it still holds.
      file.replace(0, 8, c.signature);
      WriteText(folder.At("abcd.89s"), file);
    }

    LibraryRead read = ReadWithLibrary(folder.At("abcd.89s"));
    ASSERT_EQ(read.error, 0);
    EXPECT_EQ(read.entries, 1u);
    EXPECT_EQ(read.folder, "main");
    EXPECT_EQ(read.name, "abcd");
    EXPECT_EQ(read.type, 0x0C);
    // The variable starts with its size at offset 0x56 and ends before the 2 checksum bytes, which
    // the library does not hand over as data.
    EXPECT_TRUE(read.data == file.substr(0x56, file.size() - 0x56 - 2)) << "the variable differs";

    ToolResult result = RunTool(folder, "unpack abcd.89s -o out.lvl");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("out.lvl written from abcd.89s: " + c.said + "\n")) << result.out;
    EXPECT_TRUE(ReadText(folder.At("out.lvl")) == c.level) << "the level bytes differ";

    // With -o - standard output must hold the level and nothing else: the comparison is exact, so
    // a report line mixed in would fail it.
    result = RunTool(folder, "unpack abcd.89s -o -");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(result.out == c.level) << "the level bytes on standard output differ";

    result = RunTool(folder, "info abcd.89s --json");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("\"levelCount\": " + std::to_string(c.countByte) + ",\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"levelBytes\": " + std::to_string(c.level.size()) + ",\n"), std::string::npos);
  }
}

// What info says of a calculator file whatever its name, and what unpack says
// of level bytes that are not one level.
TEST_F(CalcFileTest, InfoAndUnpackSayWhatTheFileHolds) {
  Folder folder;
  std::string file = Convert(folder, Level(19, 0), "1");
  // The same bytes under another name and extension show that info goes by the content. The sizes
  // below follow from the level: 229 bytes and 98 around them make 327, and 229 of 65437 is 0.3%.
  WriteText(folder.At("backup.bin"), file);
  ToolResult result = RunTool(folder, "info backup.bin");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(
      result.out.starts_with("file: backup.bin\n"
                             "kind: calculator file (signature \"**TI92P*\"), string \"abcd\" in folder \"main\"\n"
                             "size on disk: 327 bytes\nlevels: 1\n"
                             "level bytes: 229, 0.3% of the 65437 the converter packs at most\n"
                             "width: 19 columns (from its size)\nwell-formed: yes\n"
                             "columns holding a tile other than 0: 0 to 18\n"))
      << result.out;

  // The level file itself, given for its calculator file.
  WriteText(folder.At("vmr.lvl"), Level(19, 0));
  // A level given by mistake for its calculator file gets a message of its own, which names what
  // it is, and not the list of failed checks.
  result = RunTool(folder, "unpack vmr.lvl -o copy.lvl");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err,
            "level-tool: vmr.lvl: a level file of 19 columns, not a calculator file (the converter packs it into "
            "abcd.89s); nothing is written\n");

  // This replaces the folder's abcd.89s. The converter packs any bytes, so the 11 that come back
  // are no level; unpack still writes them with exit status 0 and puts its warning on the error
  // stream.
  Convert(folder, "not a level", "1");
  result = RunTool(folder, "unpack abcd.89s -o note.lvl");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err,
            "level-tool: abcd.89s: its level bytes are not a well-formed level (11 bytes, not 12 x a width from 19 to "
            "5453, plus 1); they are written as they are\n");
  EXPECT_EQ(result.out, "note.lvl written from abcd.89s: 1 level, 11 bytes\n");
  EXPECT_EQ(ReadText(folder.At("note.lvl")), "not a level");
}

// Each check of the reader, on the demo's abcd.89s damaged at one field.
TEST_F(CalcFileTest, DamagedFilesAreRefusedWithTheCheckAndItsOffset) {
  // Each damage edits a copy of the good file in place; reason is what follows the fixed start of
  // the message.
  struct Case {
    const char* title;
    std::function<void(std::string&)> damage;
    std::string reason;
  };
  // The reader reports the first check that fails, so one edit may break several and the row names
  // the earliest. Setting the string start to 1 also changes the sum, yet the string start is
  // named; only a changed level byte gets as far as the checksum. The offsets of the tail follow
  // from the size: in 1299 bytes the terminator is at 1299 - 4 = 1295 = 0x050F, the end tag at
  // 0x0510 and the checksum at 0x0511.
  const Case cases[] = {
      {"a PNG", [](std::string& f) { f = std::string("\x89PNG\r\n\x1A\n", 8) + f.substr(8); },
       "the signature at offset 0x00 is \"\\x89PNG\\x0D\\x0A\\x1A\\x0A\", not \"**TI92P*\" or \"**TI89**\""},
      {"a few bytes", [](std::string& f) { f = "**TI"; }, "the file has 4 bytes, fewer than a signature's 8"},
      {"cut inside the header", [](std::string& f) { f.resize(60); },
       "the file ends at offset 0x3C, before the 98 bytes of the smallest such file"},
      {"two entries", [](std::string& f) { f[0x3A] = 2; }, "the variable table at offset 0x3A has 2 entries, not 1"},
      {"another data offset", [](std::string& f) { f[0x3C] = 0x54; },
       "the data offset at offset 0x3C is 0x54, not 0x52"},
      {"another name", [](std::string& f) { f[0x43] = 'e'; },
       "the variable at offset 0x40 is named \"abce\", not \"abcd\""},
      {"a program, not a string", [](std::string& f) { f[0x48] = 0x12; },
       "the variable's type at offset 0x48 is 0x12, not 0x0C (a string)"},
      {"cut short", [](std::string& f) { f.resize(f.size() - 10); },
       "the file size at offset 0x4C says 1299 bytes, but the file has 1289"},
      {"another data mark", [](std::string& f) { f[0x51] = 0x5B; },
       "the data mark at offset 0x50 is 0xA5 0x5B, not 0xA5 0x5A"},
      {"another variable size", [](std::string& f) { f[0x57] = static_cast<char>(0xBA); },
       "the variable size at offset 0x56 is 1210, not 1209 (the level bytes and 8)"},
      {"no string start", [](std::string& f) { f[0x58] = 1; }, "the string start at offset 0x58 is 0x01, not 0x00"},
      {"another marker", [](std::string& f) { f[0x59] = 0x18; },
       "the marker and label at offset 0x59 are 0x18 \"vmr\", not 0x17 \"vmr\""},
      {"another label", [](std::string& f) { f[0x5C] = 'x'; },
       "the marker and label at offset 0x59 are 0x17 \"vmx\", not 0x17 \"vmr\""},
      {"no terminator", [](std::string& f) { f[f.size() - 4] = 1; },
       "the string terminator at offset 0x050F is 0x01, not 0x00"},
      {"another end tag", [](std::string& f) { f[f.size() - 3] = 0x2C; },
       "the end tag at offset 0x0510 is 0x2C, not 0x2D (a string)"},
      {"a changed level byte", [](std::string& f) { f[0x60] ^= 1; },
       "the checksum at offset 0x0511 is 0x0892, but the bytes from offset 0x56 add up to 0x0893"},
      {"bytes after the checksum", [](std::string& f) { f += "\r\n"; },
       "2 bytes follow the checksum, from offset 0x0513 (the file size at offset 0x4C says 1299 bytes)"},
  };
  Folder folder;
  const std::string good = Convert(folder, ReadText(std::string(QUILLMOOR_DEMO_DIR) + "/vmr.lvl"), "1");
  // The offsets and sizes written out in the table hold for a file of this size, the demo's 1201
  // level bytes and 98, so another demo level stops the test here.
  ASSERT_EQ(good.size(), 1299u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string file = good;
    c.damage(file);
    WriteText(folder.At("abcd.89s"), file);
    const std::string refused = "level-tool: abcd.89s: not a level's calculator file: " + c.reason;
    ToolResult result = RunTool(folder, "unpack abcd.89s");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, refused + "; nothing is written\n");
    // Without -o and without a length.txt the level would go to vmr.lvl, so that is the name to
    // look for.
    EXPECT_FALSE(fs::exists(folder.At("vmr.lvl")));
    // The first two rows are left out, the PNG and the 4 bytes: info takes files of other kinds
    // too, so it is held to this message only where a whole signature's length starts with "**TI".
    if (file.size() >= 8 && file.starts_with("**TI")) {
      result = RunTool(folder, "info abcd.89s");
      EXPECT_EQ(result.exitStatus, 2);
      EXPECT_EQ(result.err, refused + "\n");
    }
    result = RunTool(folder, "send abcd.89s --cable tiemu");
    EXPECT_EQ(result.exitStatus, 2);
    // On Windows the answer is the same whatever the damage, since the command is not available at
    // all.
    if (kUnderWine) {
      EXPECT_EQ(result.err,
                "level-tool: send is not available on Windows; send abcd.89s with TiLP or TI's TI Connect, the link "
                "software for the TI-89 and TI-92 Plus on Windows\n");
    } else {
      EXPECT_EQ(result.err, refused + "; nothing is sent\n");
    }
  }
}

// The level file goes in like a picture, but a file already there is never
// replaced: it may be the level edited since it was packed.
TEST_F(CalcFileTest, TheLevelGoesOnlyWhereALevelMay) {
  // The arguments are run in a fresh folder that holds abcd.89s and whatever make adds. An empty
  // out means that nothing may be printed; otherwise it is only how the output starts.
  struct Case {
    const char* title;
    std::string arguments;
    std::function<void(const Folder&)> make;  // may be empty
    int exitStatus;
    std::string out, err;
    const char* written = nullptr;  // the file that must then hold the level
    bool posixOnly = false;         // links, FIFOs and devices
  };
  // The level has 20 * 12 + 1 = 241 bytes, the size in the messages below. The row of the edited
  // level uses seed 6, which gives the same size and other cells, so a comparison by size alone
  // would not pass.
  const std::string level = Level(20, 5);
  const Case cases[] = {
      {"the level file length.txt names", "unpack abcd.89s",
       [](const Folder& f) { WriteText(f.At("length.txt"), "20 castle.lvl\n"); }, 0,
       "castle.lvl written from abcd.89s: 1 level, 20 columns, 241 bytes\n", "", "castle.lvl"},
      {"length.txt of another width", "unpack abcd.89s",
       [](const Folder& f) { WriteText(f.At("length.txt"), "30 castle.lvl\n"); }, 0,
       "castle.lvl written from abcd.89s: 1 level, 20 columns, 241 bytes\n"
       "length.txt reads 30 columns of \"castle.lvl\"; to edit this level, its line should read \"20 castle.lvl\".\n",
       "", "castle.lvl"},
      {"no length.txt", "unpack abcd.89s", nullptr, 0,
       "vmr.lvl written from abcd.89s: 1 level, 20 columns, 241 bytes\n"
       "There is no length.txt here. To edit the level, give the folder a length.txt holding the line \"20 vmr.lvl\" "
       "beside EX.BMP and EDIT.BMP; ",
       "", "vmr.lvl"},
      {"a level edited since", "unpack abcd.89s -o vmr.lvl",
       [](const Folder& f) { WriteText(f.At("vmr.lvl"), Level(20, 6)); }, 2, "",
       "level-tool: vmr.lvl already exists and holds other bytes, so it is not replaced (remove it, or give another "
       "name with -o)\n"},
      {"the same level", "unpack abcd.89s -o vmr.lvl", [&](const Folder& f) { WriteText(f.At("vmr.lvl"), level); }, 0,
       "vmr.lvl already holds the level bytes of abcd.89s (1 level, 20 columns, 241 bytes); nothing is written\n", "",
       "vmr.lvl"},
      {"a read-only file", "unpack abcd.89s -o vmr.lvl",
       [](const Folder& f) {
         // The content goes in before the mark, as a read-only file could not be opened for
         // writing. These bytes differ from the level too, but the message expected is the one
         // about the mark.
         WriteText(f.At("vmr.lvl"), "old");
         chmod(f.At("vmr.lvl").c_str(), 0444);
       },
       2, "", "level-tool: vmr.lvl is read-only, so it is not replaced; nothing is written\n"},
      {"the tile sheet's name", "unpack abcd.89s -o ex.bmp", nullptr, 2, "",
       "level-tool: ex.bmp is the tile sheet, not a level file; nothing is written\n"},
      {"a folder", "unpack abcd.89s -o sub", [](const Folder& f) { fs::create_directory(f.At("sub")); }, 2, "",
       "level-tool: sub is a folder, so nothing is written (pick another name with -o)\n"},
      {"a FIFO", "unpack abcd.89s -o pipe.lvl", [](const Folder& f) { mkfifo(f.At("pipe.lvl").c_str(), 0600); }, 2, "",
       "level-tool: pipe.lvl is a FIFO, not a file, so nothing is written (pick another name with -o)\n", nullptr,
       true},
      {"a device", "unpack abcd.89s -o /dev/null", nullptr, 2, "",
       "level-tool: /dev/null is a character device, not a file, so nothing is written (pick another name with -o)\n",
       nullptr, true},
      {"a link to a level yet to be", "unpack abcd.89s -o link.lvl",
       [](const Folder& f) {
         // The link's target does not exist yet, but its folder does. The relative target is
         // resolved from the link's own folder, so the level must land in levels/real.lvl.
         fs::create_directory(f.At("levels"));
         fs::create_symlink("levels/real.lvl", f.At("link.lvl"));
       },
       0, "link.lvl written from abcd.89s: 1 level, 20 columns, 241 bytes\n", "", "levels/real.lvl", true},
  };
  for (const Case& c : cases) {
    if (c.posixOnly && kUnderWine) continue;
    SCOPED_TRACE(c.title);
    Folder folder;
    // Packing comes before make, so the files a row adds are not there while the converter runs.
    Convert(folder, level, "1");
    // A row with nullptr has an empty function, and calling one would throw.
    if (c.make) c.make(folder);
    ToolResult result = RunTool(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // Lines may follow: what makes the level editable here.
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    }
    EXPECT_EQ(result.err, c.err);
    if (c.written != nullptr) {
      EXPECT_TRUE(ReadText(folder.At(c.written)) == level) << c.written;
    }
    // Compared as a string, since == on two char pointers compares addresses. The check hangs on
    // the title: a row renamed without this line would lose it silently.
    if (c.title == std::string("no length.txt")) {
      // The level tool's command as it is typed here (its path in the build).
      EXPECT_TRUE(result.out.ends_with(" new FOLDER --width 20 --level vmr.lvl makes such a folder, to unpack into.\n"))
          << result.out;
    }
    if (c.title == std::string("a link to a level yet to be")) {
      // The level was written through the link; a rename onto link.lvl itself would have left a
      // plain file here.
      EXPECT_TRUE(fs::is_symlink(folder.At("link.lvl")));
    }
    // No temporary file may stay behind, whether the row was written or refused.
    for (const auto& entry : fs::directory_iterator(folder.path)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".level-tool-")) << entry.path();
    }
  }
}

TEST_F(CalcFileTest, EveryLevelSaysWhatItsCalculatorFileWouldBe) {
  Folder folder;
  // The widest level gives 65437 + 98 = 65535 bytes, the most that 16 bits can count. The second
  // file is one byte longer than the converter packs, so its size and share are null in the JSON
  // output.
  WriteText(folder.At("wide.lvl"), Level(5453, 0));
  WriteText(folder.At("long.lvl"), Level(5453, 0) + "x");
  ToolResult result = RunTool(folder, "info wide.lvl --width 5453");
  // The line break at the start of the expected text ties it to the beginning of a line.
  EXPECT_NE(result.out.find("\npacked: abcd.89s would have 65535 bytes; the level takes 100.0% of the 65437 level "
                            "bytes the converter packs at most\n"),
            std::string::npos)
      << result.out;
  result = RunTool(folder, "info long.lvl --width 5453 --json");
  EXPECT_NE(result.out.find("\n  \"calcFileSize\": null,\n  \"calcShare\": null,\n"), std::string::npos) << result.out;
}

// The level bytes go to standard output in one write of their own, the
// report through the stream; either way a standard output that takes
// nothing is an error, said as such.
TEST_F(CalcFileTest, StandardOutputThatTakesNothingIsAnError) {
  if (kUnderWine) GTEST_SKIP() << "Linux only: /dev/full";
  Folder folder;
  Convert(folder, Level(5453, 0), "1");
  for (const char* arguments : {"unpack abcd.89s -o -", "info abcd.89s", "info abcd.89s --json"}) {
    SCOPED_TRACE(arguments);
    // /dev/full fails each write with "no space left". The error stream goes to a file in the
    // folder, so that the message can still be read.
    const std::string command =
        "cd '" + folder.path + "' && '" QUILLMOOR_LEVEL_TOOL_PATH "' " + arguments + " >/dev/full 2>.err";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; WEXITSTATUS has a meaning only after
    // WIFEXITED, so a tool killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(ReadText(folder.At(".err")),
              "level-tool: standard output: cannot be written (No space left on device)\n");
  }
}

}  // namespace
}  // namespace level_tool_test
