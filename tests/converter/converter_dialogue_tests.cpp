// The shipped converter, run in a fresh folder per case: its console output,
// its messages, its exit status and every file it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/converter/converter_run.h"

namespace fs = std::filesystem;
using namespace converter_test;

namespace {

const std::string kBanner = ".x -> .89s file converter\n";
// All that is printed when the first answer gives no usable name: too long, holding a zero byte,
// or missing.
const std::string kFirstPrompt = kBanner + "File for input?: ";
// Both prompts stand on one line because the answers come from the input given to the run and are
// not echoed. A bad file or count is reported only after the second prompt, so those refusals
// expect this whole text.
const std::string kDialogue = kFirstPrompt + "Number of levels?: ";
// Ends most refusals. The messages that abcd.89s cannot be created or cannot be replaced go
// without it.
const std::string kNotWritten = "; \"abcd.89s\" is not written\n";
// Longer than any output, so a successful run must have truncated it.
const std::string kOldOutput(70000, 'o');

// What a successful run prints last: what it wrote, from how many bytes.
std::string Written(const std::string& name, size_t bytes, int levels) {
  // Only a count of 1 goes without the s: 0 gives "0 bytes", 1 gives "1 byte".
  const auto counted = [](size_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
  };
  // The calculator file adds 98 bytes around the level, so a level of 229 bytes is reported as 327
  // bytes in all.
  return kDialogue + "abcd.89s written: string \"abcd\" in folder \"main\", " + counted(levels, "level") + ", " +
         counted(bytes, "byte") + " from " + name + ", " + counted(bytes + 98, "byte") + " in all\n";
}

// The warning for a single level that is not what the editor writes.
std::string NotALevel(const std::string& name, const std::string& why) {
  return name + ": not a well-formed level (" + why + "); it is packed as it is\n";
}
// A single level has 12 bytes for each column and one end byte: the narrowest is 12 * 19 + 1 = 229
// bytes, the widest 12 * 5453 + 1 = 65437, which is also the longest file the converter takes.
std::string NotALevelOfSize(const std::string& name, size_t bytes) {
  return NotALevel(
      name, std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + ", not 12 x a width from 19 to 5453, plus 1");
}

// Each file of the folder with its bytes; folders, links, FIFOs and devices
// are marked (and never opened).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Must be asked first, as the other questions follow a link: a link to /dev/zero would count
    // as a device and a link to a level as a plain file, and a link replaced by its target would
    // go unnoticed.
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[name] = "(folder)";
    } else if (entry.is_fifo()) {
      files[name] = "(FIFO)";
    } else if (entry.is_character_file() || entry.is_block_file()) {
      files[name] = "(device)";
    } else {
      // A file that can't be read still gets an entry, so it counts in the number of files and
      // must still be there after the run.
      files[name] = ReadFile(entry.path().string()).value_or("(unreadable)");
    }
  }
  return files;
}

// Bytes that depend on their position, so that a lost, repeated or shifted block shows. Each run
// of 256 holds every value once, and the next run starts one higher: byte 0 is 0, byte 256 is
// (1792 + 1) & 0xFF = 1. Pattern(229) ends in 0x3C, not in the end byte 0xFF, which the row for a
// missing end byte relies on.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

// One run of the converter: what lies in the folder, what is typed, and the exact output, messages
// and exit status that must come of it. The rows fill the fields by position, so a new field
// belongs at the end, with a default.
struct DialogueCase {
  const char* title;
  std::string input;
  std::vector<std::pair<std::string, std::string>> files;  // level files to lay in the folder
  int exitStatus;
  std::string out;
  std::string err;
  // An empty string is not the same as nullopt: it stands for a written file that holds no level
  // bytes.
  std::optional<std::string> level;  // the level bytes of a written "abcd.89s"; nullopt: nothing written
  int64_t levelCount = 0;
  // Runs after the files above are written, for what a name and bytes can't express: folders,
  // links and permissions. As a plain function pointer it takes only lambdas that capture nothing.
  void (*prepare)(const TempFolder&) = nullptr;
  // Set where the row depends on permission bits, which root may pass over.
  bool unprivileged = false;
};

// Under wine only the prefix's owner may run a program, so the rows that drop
// privileges run on Linux only; Windows has no such permission bits anyway.
#ifdef QUILLMOOR_CONVERTER_UNDER_WINE
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

// Takes a snapshot of the folder before the run, changes in it only the entry for abcd.89s, and
// only if the row expects a written file, then wants the folder to look like that afterwards. A
// refusal must therefore leave the old abcd.89s and the level files exactly as they were.
void CheckDialogue(const DialogueCase& c) {
  SCOPED_TRACE(c.title);
  if (c.unprivileged && kUnderWine) return;
  // Windows names ignore case: either name opens the file, with no note.
  if (kUnderWine &&
      (c.err.find("only in case") != std::string::npos || std::string(c.title) == "a folder is no candidate" ||
       std::string(c.title) == "the name shown safely")) {
    return;
  }
  TempFolder folder;
  // Laid first, so that prepare can still take it away or close the folder to writing.
  WriteFile(folder.At("abcd.89s"), kOldOutput);
  for (const auto& [name, bytes] : c.files) WriteFile(folder.At(name), bytes);
  if (c.prepare != nullptr) c.prepare(folder);
  // Taken after prepare, so that the links and folders made there are expected to survive as well.
  auto expectedFiles = Snapshot(folder.work);
  // The test is whether level is set, not whether it holds bytes, so an empty level also replaces
  // the old output here.
  if (c.level) expectedFiles["abcd.89s"] = ExpectedCalcFile(*c.level, c.levelCount);

  RunResult result = RunConverterIn(folder, c.input, {}, c.unprivileged);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  // Also shows that no temporary file is left behind.
  auto files = Snapshot(folder.work);
  // Equal counts, together with the search for each expected name below, leave no room for an
  // extra file.
  EXPECT_EQ(files.size(), expectedFiles.size());
  for (const auto& [name, bytes] : expectedFiles) {
    // Stops here if the name is missing, as files[name] below would quietly add an empty entry for
    // it.
    ASSERT_TRUE(files.count(name)) << name;
    // Compared inside EXPECT_TRUE, so that a failure prints two sizes and not up to 70000 bytes of
    // contents.
    EXPECT_TRUE(files[name] == bytes) << name << ": " << files[name].size() << " bytes, expected " << bytes.size();
  }
}

TEST(ConverterDialogueTest, Conversions) {
  // The longest name that is taken; the refusals hold the row with 80 characters.
  const std::string name79(79, 'n');
  // The form of the level is judged only for a count of 1, so rows with short files expect a
  // warning with that count and none with the others. Counts follow the C notation: 010 is 8, 0x1F
  // is 31, and a sign is allowed as long as the value stays from 0 to 255, which -0 does.
  const DialogueCase cases[] = {
      {"empty level file", "lvl\n2\n", {{"lvl", ""}}, 0, Written("lvl", 0, 2), "", "", 2},
      {"line-end, end-of-file and zero bytes",
       "lvl 1",
       {{"lvl", std::string("\r\n\x1A\0\xFF\x01\n", 7)}},
       0,
       Written("lvl", 7, 1),
       NotALevelOfSize("lvl", 7),
       std::string("\r\n\x1A\0\xFF\x01\n", 7),
       1},
      {"a level written by the editor",
       "level.lvl\n1\n",
       {{"level.lvl", Pattern(19 * 12) + '\xFF'}},
       0,
       Written("level.lvl", 229, 1),
       "",
       Pattern(19 * 12) + '\xFF',
       1},
      {"name of two words: the second is the count", "lvl 7\n", {{"lvl", "ab"}}, 0, Written("lvl", 2, 7), "", "ab", 7},
      {"white space before both answers", " \t\r\n lvl \n\n\t 5 ", {{"lvl", "x"}}, 0, Written("lvl", 1, 5), "", "x", 5},
      {"octal count", "lvl 010", {{"lvl", "x"}}, 0, Written("lvl", 1, 8), "", "x", 8},
      {"hexadecimal count", "lvl 0x1F", {{"lvl", "x"}}, 0, Written("lvl", 1, 31), "", "x", 31},
      {"count with a plus sign", "lvl +7", {{"lvl", "x"}}, 0, Written("lvl", 1, 7), "", "x", 7},
      {"the largest count", "lvl 255", {{"lvl", "x"}}, 0, Written("lvl", 1, 255), "", "x", 255},
      {"count 0, and 0 with a sign", "lvl -0", {{"lvl", "x"}}, 0, Written("lvl", 1, 0), "", "x", 0},
      {"hexadecimal 0xFF", "lvl 0XfF", {{"lvl", "x"}}, 0, Written("lvl", 1, 255), "", "x", 255},
      {"count ending in a Windows line end", "lvl\r\n12\r\n", {{"lvl", "x"}}, 0, Written("lvl", 1, 12), "", "x", 12},
      {"words after the count", "lvl 3 levels", {{"lvl", "x"}}, 0, Written("lvl", 1, 3), "", "x", 3},
      {"name in another case",
       "Level.LVL 1",
       {{"level.lvl", "x"}},
       0,
       Written("level.lvl", 1, 1),
       "Level.LVL is missing; using \"level.lvl\", whose name differs only in case\n" + NotALevelOfSize("level.lvl", 1),
       "x",
       1},
      {"each part of a path in another case",
       "SUB/lvl 1",
       {},
       0,
       Written("sub/LVL", 6, 1),
       "SUB/lvl is missing; using \"sub/LVL\", whose name differs only in case\n" + NotALevelOfSize("sub/LVL", 6),
       "in sub",
       1,
       [](const TempFolder& f) {
         // The folder doesn't exist yet when the row's files are written, so the level inside it
         // has to be laid here. Both parts of the typed path differ from these names, yet a single
         // note with the whole path found is expected.
         fs::create_directory(f.At("sub"));
         WriteFile(f.At("sub/LVL"), "in sub");
       }},
      {"the exact name before others",
       "lvl 1",
       {{"lvl", "x"}, {"LVL", "y"}},
       0,
       Written("lvl", 1, 1),
       NotALevelOfSize("lvl", 1),
       "x",
       1},
      {"largest level file", "lvl 4", {{"lvl", Pattern(65437)}}, 0, Written("lvl", 65437, 4), "", Pattern(65437), 4},
      {"name of 79 characters",
       name79 + " 1",
       {{name79, "x"}},
       0,
       Written(name79, 1, 1),
       NotALevelOfSize(name79, 1),
       "x",
       1},
      {"name with a folder",
       "sub/lvl 1",
       {},
       0,
       Written("sub/lvl", 6, 1),
       NotALevelOfSize("sub/lvl", 6),
       "in sub",
       1,
       [](const TempFolder& f) {
         // The level is read from the folder named in the path, but abcd.89s is still expected in
         // the working folder, replacing the old one there.
         fs::create_directory(f.At("sub"));
         WriteFile(f.At("sub/lvl"), "in sub");
       }},
      {"level file behind a link",
       "link 1",
       {{"lvl", "linked"}},
       0,
       Written("link", 6, 1),
       NotALevelOfSize("link", 6),
       "linked",
       1,
       [](const TempFolder& f) { fs::create_symlink("lvl", f.At("link")); }},
      // One level should be what the editor writes; anything else is still
      // packed, as several levels in one file have no fixed form.
      {"a picture taken for one level",
       "sheet.png 1",
       {{"sheet.png", "\x89PNG\r\n\x1a\n...."}},
       0,
       Written("sheet.png", 12, 1),
       NotALevelOfSize("sheet.png", 12),
       "\x89PNG\r\n\x1a\n....",
       1},
      {"a level's size without the end byte",
       "lvl 1",
       {{"lvl", Pattern(19 * 12 + 1)}},
       0,
       Written("lvl", 229, 1),
       NotALevel("lvl", "its last byte is not the end byte 0xFF"),
       Pattern(19 * 12 + 1),
       1},
      {"a level one column too narrow",
       "lvl 1",
       {{"lvl", Pattern(18 * 12) + '\xFF'}},
       0,
       Written("lvl", 217, 1),
       NotALevelOfSize("lvl", 217),
       Pattern(18 * 12) + '\xFF',
       1},
      {"the widest level",
       "lvl 1",
       {{"lvl", Pattern(65436) + '\xFF'}},
       0,
       Written("lvl", 65437, 1),
       "",
       Pattern(65436) + '\xFF',
       1},
      {"an empty file for one level",
       "lvl 1",
       {{"lvl", ""}},
       0,
       Written("lvl", 0, 1),
       NotALevelOfSize("lvl", 0),
       "",
       1},
      {"several levels in one file: no warning",
       "lvl 2",
       {{"lvl", "\x89PNG"}},
       0,
       Written("lvl", 4, 2),
       "",
       "\x89PNG",
       2},
      {"the name shown safely",
       "a\x1b[2J 1",
       {{"a\x1b[2J", "x"}},
       0,
       Written("a\\x1B[2J", 1, 1),
       NotALevelOfSize("a\\x1B[2J", 1),
       "x",
       1},
  };
  for (const DialogueCase& c : cases) CheckDialogue(c);
}

TEST(ConverterDialogueTest, Refusals) {
  const auto notACount = [](const std::string& quoted) {
    return "The number of levels must be a whole number from 0 to 255, not " + quoted + kNotWritten;
  };
  const DialogueCase cases[] = {
      {"missing level file",
       "nofile.x\n3\n",
       {},
       1,
       kFirstPrompt,
       "nofile.x: cannot be opened (No such file or directory)" + kNotWritten,
       std::nullopt},
      {"two files differ from the name only in case",
       "vmr.lvl 1",
       {{"VMR.LVL", "a"}, {"Vmr.lvl", "b"}},
       1,
       kFirstPrompt,
       "vmr.lvl: no such file, and 2 differ only in case: \"VMR.LVL\", \"Vmr.lvl\"" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_directory(f.At("vmR.lvl")); }},
      {"a folder is no candidate",
       "vmr.lvl 1",
       {},
       1,
       kFirstPrompt,
       "vmr.lvl: cannot be opened (No such file or directory)" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_directory(f.At("VMR.LVL")); }},
      // What an editor leaves beside a level it never saved is no level file.
      {"the editor's recovery copy and lock are no candidates",
       "vmr.lvl 1",
       {{".vmr.lvl.recovery", std::string(19 * 12, 'a') + "\xFF"}, {".vmr.lvl.lock", ""}},
       1,
       kFirstPrompt,
       "vmr.lvl: cannot be opened (No such file or directory)" + kNotWritten,
       std::nullopt},
      // The kit's own files, in any case and wherever the name leads.
      {"the tile sheet",
       "EX.BMP 1",
       {{"EX.BMP", "BM"}},
       1,
       kFirstPrompt,
       "EX.BMP is the tile sheet, not a level file" + kNotWritten,
       std::nullopt},
      {"the tile sheet in another case",
       "ex.bmp 1",
       {{"EX.BMP", "BM"}},
       1,
       kFirstPrompt,
       "ex.bmp is missing; using \"EX.BMP\", whose name differs only in case\n"
       "EX.BMP is the tile sheet, not a level file" +
           kNotWritten,
       std::nullopt},
      {"the editor's images through a link",
       "lvl 1",
       {{"EDIT.BMP", "BM"}},
       1,
       kFirstPrompt,
       "lvl leads to \"EDIT.BMP\", the editor's image sheet, not a level file" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_symlink("EDIT.BMP", f.At("lvl")); }},
      {"the settings of another folder",
       "sub/Length.TXT 1",
       {},
       1,
       kFirstPrompt,
       "sub/Length.TXT is the level settings file, not a level file" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) {
         fs::create_directory(f.At("sub"));
         WriteFile(f.At("sub/Length.TXT"), "100 vmr.lvl");
       }},
      {"the converter's own output",
       "abcd.89s 1",
       {},
       1,
       kFirstPrompt,
       "abcd.89s is the calculator file the converter writes, not a level file" + kNotWritten,
       std::nullopt},
      // A sheet kept elsewhere and linked in is still the tile sheet.
      {"a link named as the tile sheet",
       "ex.bmp 1",
       {{"forest.bmp", "BM"}},
       1,
       kFirstPrompt,
       "ex.bmp is the tile sheet, not a level file" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_symlink("forest.bmp", f.At("ex.bmp")); }},
      // A hard link is the kit file itself under another name, in this
      // folder (where "abcd.89s" goes) or in the level's.
      {"the editor's images through a hard link",
       "lvl 1",
       {{"EDIT.BMP", "BM"}},
       1,
       kFirstPrompt,
       "lvl is the same file as \"EDIT.BMP\", the editor's image sheet, not a level file" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_hard_link(f.At("EDIT.BMP"), f.At("lvl")); }},
      {"the settings through a hard link",
       "lvl 1",
       {{"Length.TXT", "100 vmr.lvl"}},
       1,
       kFirstPrompt,
       "lvl is the same file as \"Length.TXT\", the level settings file, not a level file" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_hard_link(f.At("Length.TXT"), f.At("lvl")); }},
      {"the converter's own output through a hard link in another folder",
       "sub/lvl 1",
       {},
       1,
       kFirstPrompt,
       "sub/lvl is the same file as \"abcd.89s\", the calculator file the converter writes, not a level file" +
           kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) {
         fs::create_directory(f.At("sub"));
         fs::create_hard_link(f.At("abcd.89s"), f.At("sub/lvl"));
       }},
      {"the tile sheet of the level's folder through a hard link",
       "sub/lvl 1",
       {},
       1,
       kFirstPrompt,
       "sub/lvl is the same file as \"sub/ex.bmp\", the tile sheet, not a level file" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) {
         fs::create_directory(f.At("sub"));
         WriteFile(f.At("sub/ex.bmp"), "BM");
         fs::create_hard_link(f.At("sub/ex.bmp"), f.At("sub/lvl"));
       }},
      {"count 300", "lvl 300", {{"lvl", "x"}}, 1, kDialogue, notACount("\"300\""), std::nullopt},
      {"count 256", "lvl 0x100", {{"lvl", "x"}}, 1, kDialogue, notACount("\"0x100\""), std::nullopt},
      {"count -1", "lvl -1", {{"lvl", "x"}}, 1, kDialogue, notACount("\"-1\""), std::nullopt},
      {"count followed by letters", "lvl 12abc", {{"lvl", "x"}}, 1, kDialogue, notACount("\"12abc\""), std::nullopt},
      {"count without digits", "lvl junk", {{"lvl", "x"}}, 1, kDialogue, notACount("\"junk\""), std::nullopt},
      {"name of two words: the second is no count",
       "lvl extra\n",
       {{"lvl", "x"}},
       1,
       kDialogue,
       notACount("\"extra\""),
       std::nullopt},
      {"0x without digits", "lvl 0x", {{"lvl", "x"}}, 1, kDialogue, notACount("\"0x\""), std::nullopt},
      {"08 is no octal number", "lvl 08", {{"lvl", "x"}}, 1, kDialogue, notACount("\"08\""), std::nullopt},
      {"a sign alone", "lvl - 5", {{"lvl", "x"}}, 1, kDialogue, notACount("\"-\""), std::nullopt},
      {"largest 32-bit count",
       "lvl 2147483647",
       {{"lvl", "x"}},
       1,
       kDialogue,
       notACount("\"2147483647\""),
       std::nullopt},
      {"smallest 32-bit count",
       "lvl -2147483648",
       {{"lvl", "x"}},
       1,
       kDialogue,
       notACount("\"-2147483648\""),
       std::nullopt},
      {"control bytes and a long word quoted safely",
       "lvl 1\x1b[2J" + std::string(40, 'z'),
       {{"lvl", "x"}},
       1,
       kDialogue,
       notACount("\"1\\x1B[2J" + std::string(27, 'z') + "...\""),
       std::nullopt},
      {"an endless count",
       "lvl 7" + std::string(1 << 20, 'q'),
       {{"lvl", "x"}},
       1,
       kDialogue,
       notACount("\"7" + std::string(31, 'q') + "...\""),
       std::nullopt},
      {"level file one byte too long",
       "lvl 1",
       {{"lvl", Pattern(65438)}},
       1,
       kFirstPrompt,
       "lvl: the level file is longer than 65437 bytes" + kNotWritten,
       std::nullopt},
      {"endless level file",
       "zero 1",
       {},
       1,
       kFirstPrompt,
       "zero: the level file is longer than 65437 bytes" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_symlink("/dev/zero", f.At("zero")); }},
      {"level file is a folder",
       "folder 1",
       {},
       1,
       kFirstPrompt,
       "folder: cannot be read (Is a directory)" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { fs::create_directory(f.At("folder")); }},
      {"level file without read permission",
       "locked 1",
       {{"locked", "x"}},
       1,
       kFirstPrompt,
       "locked: cannot be opened (Permission denied)" + kNotWritten,
       std::nullopt,
       0,
       [](const TempFolder& f) { chmod(f.At("locked").c_str(), 0200); },
       true},
      {"folder without write permission",
       "lvl 1",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "abcd.89s: cannot create a temporary file (Permission denied)\n",
       std::nullopt,
       0,
       [](const TempFolder& f) { chmod(f.work.c_str(), 0555); },
       true},
      {"abcd.89s is a folder",
       "lvl 1",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "abcd.89s: cannot replace the file (Is a directory)\n",
       std::nullopt,
       0,
       [](const TempFolder& f) {
         fs::remove(f.At("abcd.89s"));
         fs::create_directories(f.At("abcd.89s/inside"));
       }},
      {"name of 80 characters",
       std::string(80, 'n') + " 1",
       {{std::string(80, 'n'), "x"}},
       1,
       kFirstPrompt,
       "The file name is longer than 79 characters (in double quotes it may be longer)" + kNotWritten,
       std::nullopt},
      {"endless first answer",
       std::string(1 << 20, 'a'),
       {},
       1,
       kFirstPrompt,
       "The file name is longer than 79 characters (in double quotes it may be longer)" + kNotWritten,
       std::nullopt},
      {"zero byte in the name",
       std::string("lv\0l 1", 6),
       {},
       1,
       kFirstPrompt,
       "The file name holds a zero byte" + kNotWritten,
       std::nullopt},
      {"count of 2^31",
       "lvl 2147483648",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "The number of levels does not fit in 32 bits" + kNotWritten,
       std::nullopt},
      {"count below -2^31",
       "lvl -2147483649",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "The number of levels does not fit in 32 bits" + kNotWritten,
       std::nullopt},
      {"hexadecimal count of 2^32",
       "lvl 0x100000000",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "The number of levels does not fit in 32 bits" + kNotWritten,
       std::nullopt},
      {"no input at all",
       "",
       {},
       1,
       kFirstPrompt,
       "The input ended before a file name was given" + kNotWritten,
       std::nullopt},
      {"only white space",
       " \n\t\r\n",
       {},
       1,
       kFirstPrompt,
       "The input ended before a file name was given" + kNotWritten,
       std::nullopt},
      {"input ends after the name",
       "lvl",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "The input ended before the number of levels was given" + kNotWritten,
       std::nullopt},
      {"input ends after the name and a line break",
       "lvl \n",
       {{"lvl", "x"}},
       1,
       kDialogue,
       "The input ended before the number of levels was given" + kNotWritten,
       std::nullopt},
  };
  for (const DialogueCase& c : cases) CheckDialogue(c);
}

// What a run with the level given prints last: where "abcd.89s" went.
std::string WrittenTo(const std::string& output, const std::string& name, size_t bytes, int levels) {
  std::string line = Written(name, bytes, levels).substr(kDialogue.size());
  return output + line.substr(std::string("abcd.89s").size());
}

// The level (and the count) on the command line, as a file manager or a drop
// on converter.exe gives it: the questions answered there are not asked, and
// "abcd.89s" goes beside the level.
TEST(ConverterArgumentsTest, LevelAndCountGiven) {
  const std::string longFolder = std::string(60, 'f') + "/" + std::string(60, 'g');
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    std::string input;
    std::string level;   // where the level lies, from the work folder
    std::string output;  // where abcd.89s must go, as the last line names it
    std::string out;     // what comes between the banner and that line
    int levels;
  };
  const Case cases[] = {
      {"level and count", {"sub/v.lvl", "2"}, "", "sub/v.lvl", "sub/abcd.89s", "", 2},
      {"level only: the count is asked", {"sub/v.lvl"}, "3\n", "sub/v.lvl", "sub/abcd.89s", "Number of levels?: ", 3},
      {"a level in the current folder", {"v.lvl", "0x1F"}, "", "v.lvl", "abcd.89s", "", 31},
      {"a name with blanks", {"sub/mon niveau.lvl", "1"}, "", "sub/mon niveau.lvl", "sub/abcd.89s", "", 1},
      {"a path longer than 79 characters",
       {longFolder + "/v.lvl", "1"},
       "",
       longFolder + "/v.lvl",
       longFolder + "/abcd.89s",
       "",
       1},
      {"a name beginning with a dash, after --", {"--", "-v.lvl", "1"}, "", "-v.lvl", "abcd.89s", "", 1},
  };
  const std::string level = Pattern(19 * 12) + '\xFF';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    fs::create_directories(fs::path(folder.At(c.level)).parent_path());
    WriteFile(folder.At(c.level), level);
    RunResult result = RunConverterIn(folder, c.input, c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::string shownLevel = c.level.size() > 79 ? c.level.substr(0, 79) + "..." : c.level;
    // The folder and the name with the system's separator between them.
    std::string output = c.output;
    if (kUnderWine && output.find('/') != std::string::npos) output[output.rfind('/')] = '\\';
    EXPECT_EQ(result.out, kBanner + c.out + WrittenTo(output, shownLevel, level.size(), c.levels));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(folder.At(c.output)), ExpectedCalcFile(level, c.levels));
    if (c.output != "abcd.89s") {
      EXPECT_FALSE(fs::exists(folder.At("abcd.89s")));
    }
  }
}

// What the command line can get wrong: the same refusals as the dialogue's,
// without the dialogue, and nothing written.
TEST(ConverterArgumentsTest, Refusals) {
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string err;
  };
  const Case cases[] = {
      {"a level that does not exist",
       {"nofile.lvl", "1"},
       1,
       "nofile.lvl: cannot be opened (No such file or directory)" + kNotWritten},
      {"a kit file", {"EX.BMP", "1"}, 1, "EX.BMP is the tile sheet, not a level file" + kNotWritten},
      {"a count that is no number",
       {"lvl", "one"},
       1,
       "The number of levels must be a whole number from 0 to 255, not \"one\"" + kNotWritten},
      {"a count with more after it",
       {"lvl", "1 2"},
       1,
       "The number of levels must be a whole number from 0 to 255, not \"1 2\"" + kNotWritten},
      {"a negative count",
       {"lvl", "-1"},
       1,
       "The number of levels must be a whole number from 0 to 255, not \"-1\"" + kNotWritten},
      {"an empty name", {"", "1"}, 1, "The file name is empty" + kNotWritten},
      {"a third argument",
       {"lvl", "1", "more"},
       2,
       "converter: it takes a level file and the number of levels, not \"more\"; see \"converter --help\"\n"},
      {"an unknown option", {"-x"}, 2, "converter: unknown option \"-x\"; see \"converter --help\"\n"},
      {"--help beside a level",
       {"--help", "lvl"},
       2,
       "converter: unknown option \"--help\"; see \"converter --help\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    WriteFile(folder.At("lvl"), "x");
    WriteFile(folder.At("EX.BMP"), "BM");
    WriteFile(folder.At("abcd.89s"), kOldOutput);
    auto before = Snapshot(folder.work);
    RunResult result = RunConverterIn(folder, "lvl 1\n", c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.exitStatus == 2 ? "" : kBanner);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Snapshot(folder.work), before);
  }
}

// A lone --help or --version is answered on standard output without the
// dialogue.
TEST(ConverterDialogueTest, LoneHelpOrVersionIsAnswered) {
  struct Case {
    std::vector<std::string> arguments;
    std::string outStart;
  };
  const std::vector<Case> cases = {
      {{"--version"}, "converter " QUILLMOOR_VERSION "\n"},
      {{"--help"}, "Usage: converter [LEVEL [COUNT]]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    TempFolder folder;
    WriteFile(folder.At("lvl"), "abc");
    RunResult result = RunConverterIn(folder, "lvl 2\n", c.arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.substr(0, c.outStart.size()), c.outStart);
    EXPECT_EQ(result.out.find("File for input?"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(ReadFile(folder.At("abcd.89s")).has_value());
  }
}

// The answers to the dialogue from a file or a pipe: a name in double quotes
// is one name, blanks included, of any length; an unquoted name of several
// words that only the whole line names is refused with the way to write it.
TEST(ConverterDialogueTest, NamesInDoubleQuotes) {
  const std::string deep = std::string(70, 'd') + "/" + std::string(70, 'e') + "/v.lvl";
  const std::string level = Pattern(19 * 12) + '\xFF';
  struct Case {
    const char* title;
    std::string input;
    std::string name;  // the level file laid in the folder
    int exitStatus;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"a quoted name with blanks", "\"mon niveau.lvl\" 1\n", "mon niveau.lvl", 0,
       Written("mon niveau.lvl", level.size(), 1), ""},
      {"a quoted name and the count on the next line", "\"mon niveau.lvl\"\n2\n", "mon niveau.lvl", 0,
       Written("mon niveau.lvl", level.size(), 2), ""},
      {"a quoted path longer than 79 characters", "\"" + deep + "\" 1\n", deep, 0,
       Written(deep.substr(0, 79) + "...", level.size(), 1), ""},
      {"a quoted name that is one word", "\"lvl\" 1", "lvl", 0, Written("lvl", level.size(), 1), ""},
      {"the several words of a name, unquoted", "mon niveau.lvl\n1\n", "mon niveau.lvl", 1, kFirstPrompt,
       "\"mon\" is no file, but \"mon niveau.lvl\" is: a name with blanks goes in double quotes, \"mon "
       "niveau.lvl\"" +
           kNotWritten},
      {"no closing quote", "\"mon niveau.lvl\n1\n", "mon niveau.lvl", 1, kFirstPrompt,
       "The file name has no closing double quote" + kNotWritten},
      {"empty quotes", "\"\" 1\n", "lvl", 1, kFirstPrompt, "The file name in double quotes is empty" + kNotWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    fs::create_directories(fs::path(folder.At(c.name)).parent_path());
    WriteFile(folder.At(c.name), level);
    RunResult result = RunConverterIn(folder, c.input);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadFile(folder.At("abcd.89s")).has_value(), c.exitStatus == 0);
  }
}

// At a console a wrong answer is asked again, with the reason, and what else
// was typed on its line is dropped; the end of the input (Ctrl+D) still ends
// the run.
TEST(ConverterDialogueTest, AConsoleAsksAgain) {
  TempFolder folder;
  const std::string level = Pattern(19 * 12) + '\xFF';
  WriteFile(folder.At("mon niveau.lvl"), level);
  TerminalRun run = StartConverterOnTerminal(folder);
  ASSERT_TRUE(run.WaitFor(kFirstPrompt));
  run.Type("nofile.lvl 7\n");
  ASSERT_TRUE(run.WaitFor("nofile.lvl: cannot be opened (No such file or directory)\nFile for input?: ")) << run.shown;
  run.Type("mon niveau.lvl\n");
  ASSERT_TRUE(
      run.WaitFor("\"mon\" is no file, but \"mon niveau.lvl\" is: a name with blanks goes in double quotes, "
                  "\"mon niveau.lvl\"\nFile for input?: "));
  run.Type("\"mon niveau.lvl\"\n");
  ASSERT_TRUE(run.WaitFor("Number of levels?: "));
  run.Type("one 2\n");
  ASSERT_TRUE(
      run.WaitFor("The number of levels must be a whole number from 0 to 255, not \"one\"\nNumber of levels?: "));
  run.Type("300\n");
  ASSERT_TRUE(run.WaitFor("not \"300\"\nNumber of levels?: "));
  run.Type("1\n");
  EXPECT_TRUE(
      run.WaitFor("abcd.89s written: string \"abcd\" in folder \"main\", 1 level, 229 bytes from mon niveau.lvl, "
                  "327 bytes in all\n"));
  RunResult result = run.Finish();
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(folder.At("abcd.89s")), ExpectedCalcFile(level, 1));

  // The level given, as a drop gives it: only the count is asked, again
  // when it is wrong; Ctrl+D ends the run, nothing written.
  TerminalRun dropped = StartConverterOnTerminal(folder, {"mon niveau.lvl"});
  ASSERT_TRUE(dropped.WaitFor(kBanner + "Number of levels?: "));
  dropped.Type("x\n");
  ASSERT_TRUE(dropped.WaitFor("not \"x\"\nNumber of levels?: "));
  fs::remove(folder.At("abcd.89s"));
  dropped.TypeEnd();
  EXPECT_TRUE(dropped.WaitFor("The input ended before the number of levels was given" + kNotWritten));
  result = dropped.Finish();
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_FALSE(fs::exists(folder.At("abcd.89s")));
}

// What identifies a node: a FIFO or device left alone keeps all of it.
std::string NodeIdentity(const std::string& path) {
  struct stat info;
  // lstat describes a link itself and not what it leads to, so a link replaced by a file gets
  // another identity.
  if (lstat(path.c_str(), &info) != 0) return "(none)";
  // The inode number and the mode, which holds both type and permissions, show a node that was
  // swapped or altered; the device number shows one that now stands for another device.
  return std::to_string(info.st_ino) + " mode " + std::to_string(info.st_mode) + " device " +
         std::to_string(info.st_rdev);
}

// A FIFO or a device at "abcd.89s" is neither written into nor replaced (and
// the run ends rather than waiting on it); a link to a device is replaced by
// the file, as any link at "abcd.89s" is, and the device stays as it was.
void CheckSpecialOutput(const char* title, const std::function<void(const std::string&)>& make, bool written,
                        const std::string& err) {
  SCOPED_TRACE(title);
  TempFolder folder;
  WriteFile(folder.At("lvl"), "abc");
  // make has to leave a node at this path. An ASSERT that fails inside it ends only make, not this
  // function, and the checks below still run.
  make(folder.At("abcd.89s"));
  // What was there stays, unless it is replaced; a device it leads to stays.
  std::string node = folder.At("abcd.89s");
  // /dev/null is looked at in every case, although only the link leads to it: no run may change
  // it.
  std::string before = NodeIdentity(node), deviceBefore = NodeIdentity("/dev/null");
  RunResult result = RunConverterIn(folder, "lvl 2\n");
  EXPECT_EQ(result.exitStatus, written ? 0 : 1);
  // The refusal comes after both prompts, so the output then lacks just the closing report.
  EXPECT_EQ(result.out, written ? Written("lvl", 3, 2) : kDialogue);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(NodeIdentity("/dev/null"), deviceBefore);
  if (!written) {
    EXPECT_EQ(NodeIdentity(node), before);
  } else {
    // symlink_status doesn't follow links, so this fails if the link is still there and the bytes
    // went through it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.At("abcd.89s"))));
    EXPECT_EQ(ReadFile(folder.At("abcd.89s")), ExpectedCalcFile("abc", 2));
  }
  // The two are the level file and abcd.89s, whether the latter is the old node or the new file.
  EXPECT_EQ(Snapshot(folder.work).size(), 2u);  // no temporary file left
}

TEST(ConverterDialogueTest, FifoAtTheOutputIsLeftAlone) {
  // Under wine a link is the file it leads to.
  CheckSpecialOutput(
      "a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false,
      "abcd.89s is a FIFO, not a file" + kNotWritten);
  // On Linux the link gives way to the written file and there is no message. Under wine the same
  // path looks like the device itself, so the run must refuse it as it does a device node.
  CheckSpecialOutput(
      "a link to /dev/null", [](const std::string& path) { fs::create_symlink("/dev/null", path); }, !kUnderWine,
      kUnderWine ? "abcd.89s is a character device, not a file" + kNotWritten : "");
}

TEST(ConverterDialogueTest, DeviceAtTheOutputIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node (mknod) needs root";
  CheckSpecialOutput(
      "a device node",
      [](const std::string& path) { ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, false,
      "abcd.89s is a character device, not a file" + kNotWritten);
}

// Looks through the links in /proc/<pid>/fd, one for each open descriptor, for one that leads to
// path. The comparison is exact, so path must be absolute and free of links. For a process that is
// gone the listing fails, the loop has no turns and the answer is false.
bool HoldsFile(pid_t process, const std::string& path) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
    std::error_code ignored;
    // A descriptor may be closed between the listing and this call; the path read is then empty
    // and matches nothing.
    if (fs::read_symlink(entry.path(), ignored) == path) return true;
  }
  return false;
}

// Tries the condition at once and then about every millisecond, for up to 20 seconds. The
// condition may have effects of its own, as FeedPass uses it to open the pipe; it isn't called
// again after it has returned true.
bool WaitFor(const std::function<bool()>& condition) {
  // The steady clock keeps the limit right even if the system time is set meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Serves bytes to one pass of the converter through the pipe at path. The
// pipe is held open for writing until the converter has opened it, so that
// the pass can't see the end early, and the function returns only once the
// converter has closed it again, so that the next call meets the next pass.
bool FeedPass(pid_t converter, const std::string& path, const std::string& bytes) {
  int fd = -1;
  if (!WaitFor([&] {
        // With O_NONBLOCK, opening a pipe for writing fails with ENXIO as long as nobody has it
        // open for reading, so this is tried until the converter arrives. A blocking open would
        // hang the test if the converter never came.
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // Any other error ends the wait as well; the check of fd after the wait then tells it from
        // success.
        return fd >= 0 || errno != ENXIO;
      }) ||
      fd < 0) {
    return false;
  }
  // HoldsFile is false before the pipe is opened as well as after it is closed. Only once it has
  // been true does the wait at the end of this function mean that the pass is over.
  bool ok = WaitFor([&] { return HoldsFile(converter, path); });
  // The contents are at most four bytes, far below PIPE_BUF, so they are written whole or not at
  // all.
  ok = ok && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // Closing the only writing end gives the converter the end of its file. It has to come before
  // the last wait, since the converter reads on until then, and it is done even if a step above
  // failed.
  close(fd);
  return ok && WaitFor([&] { return !HoldsFile(converter, path); });
}

// A level file that changes between the measuring pass and the copying pass
// would give a file whose sizes or checksum are wrong. A pipe serves one
// content to each pass.
TEST(ConverterDialogueTest, LevelThatChangesBetweenPassesIsRefused) {
  // It watches the converter's open files in /proc, which wine's process
  // doesn't show the same way.
  if (kUnderWine) GTEST_SKIP() << "Linux only: watches the converter through /proc";
  // If the converter ends early, writing to its pipe would raise SIGPIPE and kill the whole test
  // program. Ignored, it turns into a failed write, and FeedPass returns false.
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* title;
    // first is served to the pass that measures, second to the pass that copies.
    std::string first, second;
    bool refused;
  };
  // Length and byte sum decide: "abc" adds up to 97 + 98 + 99 = 294, "abd" to 295, and "cba" to
  // 294 again, so only the last pair passes as unchanged.
  const Case cases[] = {
      {"same length, other bytes", "abc", "abd", true},
      {"longer", "abc", "abcd", true},
      {"shorter", "abc", "ab", true},
      // Sizes and checksum still match what is copied, so the file is sound.
      {"same length and sum, other order", "abc", "cba", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    WriteFile(folder.At("abcd.89s"), kOldOutput);
    // The links in /proc show real paths, so the temporary folder's path is resolved first;
    // otherwise HoldsFile would find no match if a link lay on the way.
    std::string pipePath = fs::canonical(folder.work).string() + "/lvl";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    // Started without waiting for its end, because this process has to feed the pipe while the
    // converter runs.
    pid_t converter = StartConverterIn(folder, "lvl 1\n");
    // EXPECT and not ASSERT: after a failure the test must still go on to FinishConverter for the
    // process it has started.
    EXPECT_TRUE(FeedPass(converter, pipePath, c.first));
    EXPECT_TRUE(FeedPass(converter, pipePath, c.second));
    RunResult result = FinishConverter(folder, converter);
    if (!c.refused) {
      EXPECT_EQ(result.out, Written("lvl", 3, 1));
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, NotALevelOfSize("lvl", 3));
      // The bytes expected are those of the second pass, the ones that were copied.
      EXPECT_EQ(ReadFile(folder.At("abcd.89s")), ExpectedCalcFile(c.second, 1));
    } else {
      EXPECT_EQ(result.out, kDialogue);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, "lvl: the level file changed while it was read" + kNotWritten);
      // The refusal is found only while copying, and the old output must still be whole at that
      // point.
      EXPECT_EQ(ReadFile(folder.At("abcd.89s")), kOldOutput);
    }
    // No temporary file is left beside them (the pipe itself can't be read).
    fs::remove(pipePath);
    // Just abcd.89s is left, old or new.
    EXPECT_EQ(Snapshot(folder.work).size(), 1u);
  }
}

}  // namespace
