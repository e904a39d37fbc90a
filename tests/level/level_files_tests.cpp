/*
 * Checks how a level is loaded and saved by using real files in a throwaway folder. A test writes
 * "length.txt" and often a level file, and LoadLevel() fills the globals levelSettings and tileMap
 * from them. The test may then change cells, and SaveLevel() writes the map back. Bytes on disk,
 * file modes, notices and the rescue folder are compared with what is expected. Both globals
 * outlive a test, so levelSettings is reset before a further load, and relative names work because
 * the fixture makes "work" the current folder.
 */
#include "level/level_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "level/level_backups.h"
#include "level/startup_notices.h"
#include "level/tile_map.h"
#include "level/width_notices.h"

namespace fs = std::filesystem;

namespace {

// Truncating keeps an existing file's mode and its other hard links, so a test that wants a fresh
// file removes the old one first. The stream closes on return, so the bytes can be read by the
// next call.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A file that can't be opened gives nullopt, which equals no string, so a missing file fails a
// comparison instead of passing as an empty one. Callers that use * need the file to be there.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  // For an empty file this inserts nothing and sets the fail bit of the string stream; str() still
  // returns "", so an empty file and a missing one stay distinct.
  bytes << file.rdbuf();
  return bytes.str();
}

// Every file below a folder with its bytes (a link as "-> target"), so a test
// can show that nothing changed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    // Asked before is_directory(), which follows links: a link to a folder would otherwise be
    // entered as "(folder)" and its target lost.
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      // Folders get an entry of their own, so tests that compare size() with a number must count
      // them too.
      files[name] = "(folder)";
    } else {
      files[name] = ReadFile(entry.path().string()).value_or("(unreadable)");
    }
  }
  return files;
}

// A level file: width columns of 12 cells, column after column, then 0xFF.
std::string LevelBytes(int width, int (*cell)(int column, int row)) {
  // The cell at (column, row) lands at byte column * 12 + row, and the size is width * 12 + 1: 20
  // columns give 241 bytes, and width 0 gives the end byte alone.
  std::string bytes;
  for (int column = 0; column < width; ++column) {
    for (int row = 0; row < kLevelRows; ++row) bytes += static_cast<char>(cell(column, row));
  }
  return bytes + '\xFF';
}

// Values run from 1 to 250, so no cell looks like an empty one (0) or like the end byte (255).
// Cell (19, 0) is 228 % 250 + 1 = 229; the values start again at 1 after 250 cells, at (20, 10).
int NonZeroPattern(int column, int row) { return (column * 12 + row) % 250 + 1; }

mode_t ModeOf(const std::string& path) {
  struct stat info;
  // One more than the largest value the mask below can give, so a file that can't be examined
  // equals no expected mode.
  if (stat(path.c_str(), &info) != 0) return 07777 + 1;
  return info.st_mode & 07777;
}

// Runs body in a child process and hands back what it wrote, for what the
// test process must not do to itself (change user, limit file sizes).
std::string RunInChild(const std::function<std::string()>& body) {
  // The child's memory is a copy, so what body loads or changes there never reaches the test
  // process, nor would a failed expectation. Only the returned text comes back, through this pipe,
  // and the caller checks it.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string result = body();
    ssize_t written = write(pipeFds[1], result.data(), result.size());
    // _exit() skips exit handlers and the flushing of output buffers copied from the parent, so
    // the child can't repeat the test program's own output or clean-up. A short write turns into
    // exit status 1.
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  // The parent has to drop its copy of the write end: while one is open, read() below would wait
  // for more instead of reporting the end.
  close(pipeFds[1]);
  std::string result;
  char buffer[512];
  // Reads to the end before waiting for the child. The other way round, a child with more text
  // than the pipe holds would block in write() while the parent blocked in waitpid().
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // The added words make an exact comparison fail even when the text itself arrived whole, for
  // example when the child was killed by a signal afterwards.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child failed)";
  return result;
}

// Each test runs in a fresh folder "work", with rescue files going to the
// folder "rescue" beside it.
class LevelFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like one that isn't set. mkdtemp() replaces the X's in this
    // string itself, so afterwards it holds the name of the folder that was made.
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/quillmoor-level-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    work = root + "/work";
    rescue = root + "/rescue";
    fs::create_directory(work);
    fs::create_directory(rescue);
    // Copied before setenv() below, because the pointer from getenv() need not stay valid once the
    // variable changes.
    if (base != nullptr) savedTmpdir = base;
    setenv("TMPDIR", rescue.c_str(), 1);
    // The user's rescues folder is given no place: rescues go to TMPDIR.
    if (const char* state = std::getenv("XDG_STATE_HOME")) savedState = state;
    setenv("XDG_STATE_HOME", (root + "/no-state").c_str(), 1);
    // A regular file stands at the path, so no folder can be made at or below it. It lies in root,
    // not in work, so snapshots of work don't count it.
    WriteFile(root + "/no-state", "a file where the state folder would be");
    savedDirectory = fs::current_path();
    fs::current_path(work);
    levelSettings = LevelSettings{};
    // A fixed mask makes the modes of newly created files the same whoever runs the tests: 0666
    // without 022 is 0644.
    savedMask = umask(022);
  }

  void TearDown() override {
    umask(savedMask);
    // Leaves the work folder before it is deleted, so that the next test's current_path() in
    // SetUp() can still be resolved.
    fs::current_path(savedDirectory);
    // A variable that wasn't set before is unset again rather than set to an empty string, since
    // programs can tell the two apart.
    if (savedState) {
      setenv("XDG_STATE_HOME", savedState->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    if (savedTmpdir) {
      setenv("TMPDIR", savedTmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    // Deleting the entries of root needs write and search permission on it; this gives them back
    // to the owner whatever a test did to the mode of root itself.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
  }

  // Loads and expects no refusal.
  void Load() {
    // The text after << is evaluated only when the assertion fails, when refusal is not null. A
    // failing ASSERT returns from this helper only, so the calling test still runs its next lines.
    const char* refusal = LoadLevel();
    ASSERT_EQ(refusal, nullptr) << refusal;
  }

  // root contains the other two. They are kept apart so that a test can show that work is
  // unchanged and, separately, whether a rescue file was written.
  std::string root, work, rescue;
  fs::path savedDirectory;
  // nullopt means that the variable was not set before the test.
  std::optional<std::string> savedTmpdir, savedState;
  mode_t savedMask = 0;
};

// The expected width is compared three times: with the setting, with the map's width and, times
// 12, with the number of cells.
struct SettingsCase {
  const char* title;
  std::optional<std::string> settings;  // nullopt: no "length.txt"
  int32_t width;
  std::string name;
};

TEST_F(LevelFilesTest, SettingsFileGivesWidthAndName) {
  // The longest name accepted; the refusal table below has the same name with one letter more.
  const std::string name79(79, 'n');
  // The number is read with C's prefixes: 0144 is 1*64 + 4*8 + 4 = 100, 0x64 is 6*16 + 4 = 100 and
  // 0X1f is 31. It ends at the first character that is no digit of its base, so "0x13x.lvl" gives
  // 19 and the name "x.lvl". White space is dropped around the name but kept inside it.
  const SettingsCase cases[] = {
      {"no settings file", std::nullopt, 100, "vmr.lvl"},
      {"empty settings file", "", 100, "vmr.lvl"},
      {"only white space", " \t\r\n\v\f", 100, "vmr.lvl"},
      {"only a number", "100", 100, "vmr.lvl"},
      {"a number and a line break", "20\r\n", 20, "vmr.lvl"},
      {"white space before a lone number", " \t40\r\n", 40, "vmr.lvl"},
      {"octal", "0144 a.lvl", 100, "a.lvl"},
      {"hexadecimal", "0x64 a.lvl", 100, "a.lvl"},
      {"upper-case hexadecimal", "0X1f a.lvl", 31, "a.lvl"},
      {"plus sign", "+19 a.lvl", 19, "a.lvl"},
      {"name right after the number", "100level.lvl", 100, "level.lvl"},
      {"hexadecimal stops at the first non-digit", "0x13x.lvl", 19, "x.lvl"},
      {"largest width", "5453 a", 5453, "a"},
      {"white space around both", "\n\t 20 \t\r\n  my level.lvl \r\n\n", 20, "my level.lvl"},
      {"white space inside the name is kept", "20 a\tb c", 20, "a\tb c"},
      {"the name on the next line", "100\nvmr.lvl\n", 100, "vmr.lvl"},
      // As Notepad saves UTF-8.
      {"a UTF-8 byte-order mark",
       "\xEF\xBB\xBF"
       "100 a.lvl\r\n",
       100, "a.lvl"},
      {"a UTF-8 byte-order mark alone", "\xEF\xBB\xBF", 100, "vmr.lvl"},
      {"no mark, a name that starts like one", "20 \xEF\xBB", 20, "\xEF\xBB"},
      {"name of 79 characters", "20 " + name79, 20, name79},
      {"79 characters and a line break", "20 " + name79 + "\r\n \n", 20, name79},
      {"path with folders", "20 ./sub/x.lvl", 20, "./sub/x.lvl"},
      {"a name like a kit file's, in a folder", "20 sub/EX.BMP", 20, "sub/EX.BMP"},
      {"dots inside a part", "20 ..x/a..b", 20, "..x/a..b"},
  };
  // A name in a folder that doesn't exist is refused, so the folders used in the table have to be
  // there. The level files need not be: a missing one starts as an empty level.
  fs::create_directory("sub");
  fs::create_directory("..x");
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Without the reset and the removal below, a width, name or settings file left by the case
    // before could make this one pass or fail wrongly.
    levelSettings = LevelSettings{};
    fs::remove("length.txt");
    if (c.settings) WriteFile("length.txt", *c.settings);
    Load();
    EXPECT_EQ(levelSettings.width, c.width);
    EXPECT_EQ(std::string(levelSettings.levelFileName), c.name);
    EXPECT_EQ(tileMap.width, c.width);
    EXPECT_EQ(tileMap.cellCount, c.width * kLevelRows);
  }
}

// The message is compared whole, so a change of wording in the loader shows up here.
struct RefusalCase {
  const char* title;
  std::string settings;
  std::string message;
};

// A refused level leaves every file as it was and saves nothing.
TEST_F(LevelFilesTest, RefusedSettingsKeepEveryFile) {
  // Strings that hold zero bytes are given with their length, as they would otherwise end at the
  // first zero. The UTF-16 ones are also split after each \0, because a digit following directly
  // would be read as part of the octal escape. In the case with many zeros, octal 17777777777 is
  // 2^31 - 1, so the negative number still fits in 32 bits and is refused for its range instead.
  const RefusalCase cases[] = {
      {"width below 19", "5 x.lvl", "length.txt: level width 5 is outside 19 to 5453 FAILED"},
      {"width 18", "18", "length.txt: level width 18 is outside 19 to 5453 FAILED"},
      {"width above 5453", "5454 x.lvl", "length.txt: level width 5454 is outside 19 to 5453 FAILED"},
      {"negative width", "-100 x.lvl", "length.txt: level width -100 is outside 19 to 5453 FAILED"},
      {"08 is octal 0", "08",
       "length.txt: \"08\" is read as 0 (a leading 0 means octal): level width 0 is outside 19 to 5453 FAILED"},
      {"019 is octal 1 and a name", "019 x.lvl",
       "length.txt: \"019\" is read as 1 (a leading 0 means octal): level width 1 is outside 19 to 5453 FAILED"},
      {"hexadecimal", "0x10 x.lvl",
       "length.txt: \"0x10\" is read as 16 (0x means hexadecimal): level width 16 is outside 19 to 5453 FAILED"},
      {"0x without a hex digit", "0xg", "length.txt: \"0xg\" is read as 0: level width 0 is outside 19 to 5453 FAILED"},
      {"a name glued to the number", "5abc.lvl",
       "length.txt: \"5abc.lvl\" is read as 5: level width 5 is outside 19 to 5453 FAILED"},
      {"many leading zeros, cut to fit", "-" + std::string(40, '0') + "17777777777",
       "length.txt: \"-000...\" is read as -2147483647 (a leading 0 means octal): level width -2147483647 is outside "
       "19 to 5453 FAILED"},
      {"no number", "x.lvl", "length.txt: the level width is not a number: \"x.lvl\" FAILED"},
      {"a sign alone", "- 20 x.lvl", "length.txt: the level width is not a number: \"-\" FAILED"},
      {"control bytes in the quote", "\x01\x7f\x1b[2J",
       "length.txt: the level width is not a number: \"\\x01\\x7F\\x1B[2J\" FAILED"},
      {"a long word", std::string(50, 'w'),
       "length.txt: the level width is not a number: \"" + std::string(32, 'w') + "...\" FAILED"},
      {"2^31", "2147483648 x.lvl", "length.txt: the level width \"2147483648\" does not fit in 32 bits FAILED"},
      {"2^32 + 100, which wraps to 100", "4294967396 x.lvl",
       "length.txt: the level width \"4294967396\" does not fit in 32 bits FAILED"},
      {"below -2^31", "-2147483649", "length.txt: the level width \"-2147483649\" does not fit in 32 bits FAILED"},
      {"2^32 in hexadecimal", "0x100000000",
       "length.txt: the level width \"0x100000000\" does not fit in 32 bits FAILED"},
      {"many digits", "20" + std::string(100, '0'),
       "length.txt: the level width \"20" + std::string(30, '0') + "...\" does not fit in 32 bits FAILED"},
      {"parent folder", "19 ../escape.lvl",
       "length.txt: the level file must be inside this folder: \"../escape.lvl\" FAILED"},
      {"parent folder further in", "19 sub/../../x.lvl",
       "length.txt: the level file must be inside this folder: \"sub/../../x.lvl\" FAILED"},
      {"absolute name", "19 /tmp/x.lvl",
       "length.txt: the level file must be inside this folder: \"/tmp/x.lvl\" FAILED"},
      // Windows' ways out of the folder count on every system: packs go between them.
      {"parent folder, Windows separator", "19 sub\\..\\..\\x.lvl",
       "length.txt: the level file must be inside this folder: \"sub\\..\\..\\x.lvl\" FAILED"},
      {"drive and folder", "19 C:\\x.lvl",
       "length.txt: the level file must be inside this folder: \"C:\\x.lvl\" FAILED"},
      {"drive alone", "19 c:x.lvl", "length.txt: the level file must be inside this folder: \"c:x.lvl\" FAILED"},
      {"rooted with a backslash", "19 \\x.lvl",
       "length.txt: the level file must be inside this folder: \"\\x.lvl\" FAILED"},
      {"another computer", "19 \\\\server\\share\\x.lvl",
       "length.txt: the level file must be inside this folder: \"\\\\server\\share\\x.lvl\" FAILED"},
      {"the tile sheet", "40 EX.BMP", "length.txt: \"EX.BMP\" is one of the kit's own files, not a level file FAILED"},
      {"the editor images in lower case", "40 ./edit.bmp",
       "length.txt: \"./edit.bmp\" is one of the kit's own files, not a level file FAILED"},
      {"the settings file", "40 LENGTH.TXT",
       "length.txt: \"LENGTH.TXT\" is one of the kit's own files, not a level file FAILED"},
      {"the settings file in a name of this folder", "40 ./Length.TXT",
       "length.txt: \"./Length.TXT\" is one of the kit's own files, not a level file FAILED"},
      {"the converter's output", "40 Abcd.89S",
       "length.txt: \"Abcd.89S\" is one of the kit's own files, not a level file FAILED"},
      {"name of 80 characters", "20 " + std::string(80, 'n'),
       "length.txt: the level file name is longer than 79 characters: \"" + std::string(32, 'n') + "...\" FAILED"},
      {"80 characters with a blank inside", "20 " + std::string(79, 'n') + " n",
       "length.txt: the level file name is longer than 79 characters: \"" + std::string(32, 'n') + "...\" FAILED"},
      {"zero byte in the name", std::string("20 a\0b", 6), "length.txt: the level file name holds a zero byte FAILED"},
      {"level file is a folder", "20 folder", "folder: cannot be read (Is a directory) FAILED"},
      {"a second line", "100 vmr.lvl\n100 other.lvl\n",
       "length.txt: the level file name holds a line break (one name, on one line): \"vmr.lvl\\x0A100 other.lvl\" "
       "FAILED"},
      {"a carriage return inside", "100 a\rb.lvl",
       "length.txt: the level file name holds a line break (one name, on one line): \"a\\x0Db.lvl\" FAILED"},
      {"a folder that does not exist", "40 levels/a.lvl",
       "length.txt: the folder \"levels\" of \"levels/a.lvl\" does not exist FAILED"},
      {"a folder further in that does not exist", "40 folder/levels/a.lvl",
       "length.txt: the folder \"folder/levels\" of \"folder/levels/a.lvl\" does not exist FAILED"},
      {"a file where the folder would be", "40 x.lvl/a.lvl",
       "length.txt: \"x.lvl\" of \"x.lvl/a.lvl\" is not a folder FAILED"},
      {"UTF-16, little-endian",
       std::string("\xFF\xFE"
                   "1\0"
                   "0\0"
                   "0\0",
                   8),
       "length.txt is UTF-16 text; save it as plain text FAILED"},
      {"UTF-16, big-endian",
       std::string("\xFE\xFF"
                   "\0"
                   "1\0"
                   "0\0"
                   "0",
                   8),
       "length.txt is UTF-16 text; save it as plain text FAILED"},
      {"UTF-16 without a mark",
       std::string("1\0"
                   "0\0"
                   "0\0",
                   6),
       "length.txt is UTF-16 text; save it as plain text FAILED"},
  };
  // Serves as the level file that is a folder and as the parent of the missing "folder/levels".
  // The file "x.lvl" below likewise stands where "x.lvl/a.lvl" needs a folder.
  fs::create_directory("folder");
  WriteFile("x.lvl", "old level");
  // The default level exists too, so a refusal that fell back to the default name and saved would
  // change the snapshot.
  WriteFile("vmr.lvl", "old default level");
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.title);
    levelSettings = LevelSettings{};
    WriteFile("length.txt", c.settings);
    // Taken after the settings are written, so that only what LoadLevel() and SaveLevel() do can
    // make a difference.
    auto before = Snapshot(work);
    const char* refusal = LoadLevel();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(std::string(refusal), c.message);
    // Messages stay within 127 bytes. That is why long names and numbers are quoted cut, with
    // "..." at the end: after 32 letters as a rule, sooner where the rest of the message is long,
    // as in "-000...".
    EXPECT_LE(std::strlen(refusal), 127u);
    // The empty name is what keeps the save from writing. SaveLevel() then returns nullptr, which
    // here means that there was nothing to do, not that a level was written.
    EXPECT_STREQ(levelSettings.levelFileName, "");
    EXPECT_EQ(SaveLevel(), nullptr);
    EXPECT_EQ(Snapshot(work), before);
    EXPECT_TRUE(fs::is_empty(rescue));
  }
}

// A folder in the place of the settings is not the same as no settings. Treated as missing, it
// would lead to the default width and name, and the save would write over "vmr.lvl".
TEST_F(LevelFilesTest, SettingsFileThatIsAFolderIsRefused) {
  fs::create_directory("length.txt");
  WriteFile("vmr.lvl", "old default level");
  const char* refusal = LoadLevel();
  ASSERT_NE(refusal, nullptr);
  EXPECT_STREQ(refusal, "length.txt: cannot be read (Is a directory) FAILED");
  EXPECT_EQ(SaveLevel(), nullptr);
  EXPECT_EQ(ReadFile("vmr.lvl"), "old default level");
}

// Root reads every file, so the unreadable level is tried as another user.
TEST_F(LevelFilesTest, LevelFileWithoutReadPermissionIsRefused) {
  WriteFile("length.txt", "20 locked.lvl");
  WriteFile("locked.lvl", "old level");
  // Leaves mode 0200, which denies reading to the owner as well, so the test also works when it
  // isn't run as root.
  fs::permissions("locked.lvl", fs::perms::owner_write);
  // mkdtemp() makes a folder that only its owner can enter. Without opening both folders, the
  // other user would fail at the folder and not at the level file.
  fs::permissions(root, fs::perms::all);
  fs::permissions(work, fs::perms::all);
  std::string result = RunInChild([] {
    // The group goes first: once the user is no longer root, setgid() would be refused.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("setuid failed");
    const char* refusal = LoadLevel();
    std::string text = refusal != nullptr ? refusal : "(loaded)";
    if (SaveLevel() != nullptr) text += " and saved";
    return text;
  });
  EXPECT_EQ(result, "locked.lvl: cannot be opened (Permission denied) FAILED");
  // Gives the owner read permission again, since a test process that isn't root couldn't check the
  // bytes otherwise.
  fs::permissions("locked.lvl", fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(ReadFile("locked.lvl"), "old level");
}

// Columns stay in place whatever width reads the file: a wider read adds
// empty columns on the right (the old end byte is no cell); a narrower one
// drops the rightmost columns at the next save, keeping the old file.
TEST_F(LevelFilesTest, OtherWidthPadsOrCutsColumns) {
  const std::string written50 = LevelBytes(50, NonZeroPattern);
  WriteFile("length.txt", "60 level.lvl");
  WriteFile("level.lvl", written50);
  Load();
  for (int column = 0; column < 60; ++column) {
    for (int row = 0; row < kLevelRows; ++row) {
      // The file's end byte sits at offset 600, which is cell (50, 0) at width 60. It must come
      // out as 0, not as tile 255.
      int expected = column < 50 ? NonZeroPattern(column, row) : 0;
      ASSERT_EQ(tileMap.GetCell(column, row), expected) << column << "," << row;
    }
  }
  ASSERT_EQ(SaveLevel(), nullptr);
  std::string saved60 = *ReadFile("level.lvl");
  // 60 columns give 721 bytes: the 600 old cell bytes, 120 zeros for ten new columns, and the end
  // byte. No backup is made, because the saved file still holds all the old cells.
  ASSERT_EQ(saved60.size(), 60u * 12 + 1);
  EXPECT_EQ(saved60.substr(0, 600), written50.substr(0, 600));
  EXPECT_EQ(saved60.substr(600), std::string(120, '\0') + '\xFF');
  EXPECT_FALSE(fs::exists("level.lvl.bak"));

  // Of the right size for 50 columns but without the end byte: a short
  // file, whose last byte is a cell like any other.
  levelSettings = LevelSettings{};
  std::string noEndByte = written50;
  // Now the byte at offset 600 is 7. Only a last byte of 0xFF is taken as the end mark, so this
  // one is loaded as cell (50, 0).
  noEndByte.back() = 7;
  WriteFile("level.lvl", noEndByte);
  Load();
  EXPECT_EQ(tileMap.GetCell(50, 0), 7);

  levelSettings = LevelSettings{};
  WriteFile("length.txt", "50 level.lvl");
  // The opposite direction: 721 bytes read at width 50. The save drops columns 50 to 59, so the
  // whole old file has to turn up as the backup.
  WriteFile("level.lvl", LevelBytes(60, NonZeroPattern));
  Load();
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_EQ(ReadFile("level.lvl"), LevelBytes(50, NonZeroPattern));
  EXPECT_EQ(ReadFile("level.lvl.bak"), LevelBytes(60, NonZeroPattern));
}

// Repeats a pattern of eight bytes. A length of 3000 is 375 whole rounds, so the text ends in a
// line feed and not in 0xFF, and can't pass for a level by its last byte.
std::string TextOfLength(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>("\x89PNG\r\n\x1a\n"[i % 8]);
  return text;
}

// The save keeps the file it replaces, byte for byte, unless losing it
// loses nothing: no file, an empty one, or a level of at most this width.
TEST_F(LevelFilesTest, BackupKeepsWhatTheLevelWouldNotHold) {
  // An empty note doesn't mean that no notice is expected: the loop below then checks only whether
  // there is one.
  struct Case {
    const char* title;
    std::optional<std::string> old;  // nullopt: no file
    bool kept;
    std::string note;  // the start-up notice
  };
  // At width 40 a level has 481 bytes. A file counts as a level that fits when it ends in 0xFF and
  // holds at most 40 whole columns: 229 bytes for 19 columns fit, and so does the lone end byte,
  // while 493 bytes for 41 columns don't. The right size without the end byte isn't enough.
  const Case cases[] = {
      {"no file", std::nullopt, false,
       "\"level.lvl\" does not exist: a new empty level of 40 columns is started under that name"},
      {"an empty file", "", false, ""},
      {"a level of this width", LevelBytes(40, NonZeroPattern), false, ""},
      {"a narrower level", LevelBytes(19, NonZeroPattern), false,
       "level.lvl holds 19 columns; length.txt gives 40: columns 19 to 39 start empty, and the level is saved 40 "
       "columns wide"},
      {"a level of width 0", "\xFF", false, ""},
      {"a wider level", LevelBytes(41, NonZeroPattern), true,
       "level.lvl holds 41 columns; length.txt gives 40: columns 40 to 40 are not shown, and the file is kept as "
       "level.lvl.bak when the level is saved"},
      {"a picture", TextOfLength(3000), true,
       "level.lvl is not a level of at most 40 columns (it has 3000 bytes); the file is kept as level.lvl.bak when "
       "the level is saved"},
      {"a level's size without the end byte", std::string(40 * 12 + 1, '\x01'), true, ""},
      {"shorter than a level, not ending in 0xFF", std::string(100, '\x01'), true, ""},
  };
  WriteFile("length.txt", "40 level.lvl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    levelSettings = LevelSettings{};
    fs::remove("level.lvl");
    fs::remove("level.lvl.bak");
    if (c.old) {
      WriteFile("level.lvl", *c.old);
      // A mode that a new file would not get under mask 022, so finding it on the backup shows
      // that it was carried over from the old file.
      chmod("level.lvl", 0604);
    }
    // Notices pile up across loads, so they are cleared here to leave only this case's text after
    // ReportPlannedBackup().
    ClearStartupNotices();
    Load();
    ReportPlannedBackup();
    std::string note = StartupNotices();
    if (!c.note.empty()) {
      EXPECT_EQ(note, c.note);
    } else {
      // With no text given, a file that is there and needs no backup must cause no notice, and one
      // that will be kept must cause some notice, whatever its wording.
      EXPECT_EQ(note.empty(), !c.kept && c.old.has_value()) << note;
    }
    // Marks the map, so that the first byte of the saved file tells the new level from an old file
    // left in place.
    tileMap.SetCell(0, 0, 99);
    ASSERT_EQ(SaveLevel(), nullptr);
    std::string saved = *ReadFile("level.lvl");
    ASSERT_EQ(saved.size(), 40u * 12 + 1);
    EXPECT_EQ(saved[0], 99);
    if (c.kept) {
      EXPECT_EQ(ReadFile("level.lvl.bak"), c.old);
      EXPECT_EQ(ModeOf("level.lvl.bak"), 0604u);
    } else {
      EXPECT_FALSE(fs::exists("level.lvl.bak"));
    }
    // Settings, level and perhaps the backup. A temporary file left behind would raise the number.
    EXPECT_EQ(Snapshot(work).size(), c.kept ? 3u : 2u);
  }
}

// The bytes on disk when the save runs decide, not those at start-up; a
// backup never replaces an older one; a recovery copy opened in place of
// the file makes the save keep the file whatever it holds.
TEST_F(LevelFilesTest, BackupNamesAreNumberedAndDecidedAtSave) {
  const std::string fitting = LevelBytes(20, NonZeroPattern);
  WriteFile("length.txt", "20 level.lvl");
  WriteFile("level.lvl", fitting);
  Load();
  // The file that was loaded would need no backup; the one now on disk does. The plain backup name
  // is taken as well, so the next free one is number 1.
  WriteFile("level.lvl", "replaced by a picture meanwhile");
  WriteFile("level.lvl.bak", "an older backup");
  EXPECT_EQ(BackupName(), "level.lvl.1.bak");
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_EQ(ReadFile("level.lvl.bak"), "an older backup");
  EXPECT_EQ(ReadFile("level.lvl.1.bak"), "replaced by a picture meanwhile");
  EXPECT_EQ(ReadFile("level.lvl"), fitting);

  // The file on disk is now a level of 20 columns, which a plain save replaces without a backup.
  // The argument forces one, and it gets number 2 because the two earlier names are taken.
  ASSERT_EQ(SaveLevel(kBackupAlways), nullptr);
  EXPECT_EQ(ReadFile("level.lvl.2.bak"), fitting);
  // The forced backup holds for that one call only: the next plain save makes none.
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_FALSE(fs::exists("level.lvl.3.bak"));
}

TEST_F(LevelFilesTest, BackupGoesBesideALinksTarget) {
  fs::create_directory("real");
  WriteFile("real/level.lvl", "not a level");
  fs::create_symlink("real/level.lvl", "link.lvl");
  WriteFile("length.txt", "20 link.lvl");
  ClearStartupNotices();
  Load();
  ReportPlannedBackup();
  // The notice names the path behind the link, so the user is told where the backup will really
  // be.
  EXPECT_NE(StartupNotices().find("kept as real/level.lvl.bak"), std::string::npos) << StartupNotices();
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_TRUE(fs::is_symlink("link.lvl"));
  EXPECT_EQ(ReadFile("real/level.lvl.bak"), "not a level");
  EXPECT_EQ(ReadFile("real/level.lvl")->size(), 241u);
}

// The last number is still taken; a folder in the way counts as taken.
TEST_F(LevelFilesTest, BackupTakesNumber99WhenTheOthersExist) {
  WriteFile("length.txt", "20 level.lvl");
  WriteFile("level.lvl", "not a level");
  WriteFile("level.lvl.bak", "");
  for (int n = 1; n <= 98; ++n) WriteFile("level.lvl." + std::to_string(n) + ".bak", "");
  // Leaves a gap that only a folder fills. If a folder counted as free, number 50 would be chosen
  // instead of 99.
  fs::remove("level.lvl.50.bak");
  fs::create_directory("level.lvl.50.bak");
  Load();
  EXPECT_EQ(BackupName(), "level.lvl.99.bak");
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_EQ(ReadFile("level.lvl.99.bak"), "not a level");
  EXPECT_EQ(ReadFile("level.lvl")->size(), 241u);
  EXPECT_TRUE(fs::is_empty("level.lvl.50.bak"));
}

// Without a backup the old file must stay: the save fails into the rescue
// file, as when the level file can't be replaced.
TEST_F(LevelFilesTest, NoFreeBackupNameRescuesTheLevel) {
  WriteFile("length.txt", "20 level.lvl");
  WriteFile("level.lvl", "not a level");
  WriteFile("level.lvl.bak", "");
  // Together with the plain name this takes all 100 backup names.
  for (int n = 1; n <= 99; ++n) WriteFile("level.lvl." + std::to_string(n) + ".bak", "");
  ClearStartupNotices();
  Load();
  ReportPlannedBackup();
  EXPECT_EQ(StartupNotices(),
            "level.lvl is not a level of at most 20 columns (it has 11 bytes); no backup name is free, so the save "
            "will go to a rescue file");
  // An empty string is the answer when no name is left.
  EXPECT_EQ(BackupName(), "");
  const char* report = SaveLevel();
  ASSERT_NE(report, nullptr);
  // rfind() with position 0 tests only the beginning of the text; the rescue file's path that
  // follows differs from run to run.
  EXPECT_EQ(std::string(report).rfind("Saving the level to \"level.lvl\" FAILED: cannot keep a backup: level.lvl.bak "
                                      "and the numbered ones up to level.lvl.99.bak all exist. The level is in \"",
                                      0),
            0u)
      << report;
  EXPECT_EQ(ReadFile("level.lvl"), "not a level");
  // The settings, the level and the 100 backups: the failed save left nothing else beside them.
  EXPECT_EQ(Snapshot(work).size(), 102u);
  EXPECT_FALSE(fs::is_empty(rescue));
}

// Levels made on another system come with names in any case.
TEST_F(LevelFilesTest, NamesDifferingOnlyInCaseAreFound) {
  // Files are created under one spelling and asked for under another. A single match is used with
  // a note on standard error; several matches are refused, as picking one could load and later
  // overwrite the wrong level.
  struct Case {
    const char* title;
    std::vector<std::string> files;  // "name/" is a folder
    std::string settingsName;
    std::string settings;
    std::string levelName;  // as found; empty: refused with message
    std::string message;    // the refusal, or the note on standard error
  };
  const Case cases[] = {
      {"the default name",
       {"VMR.LVL"},
       "length.txt",
       "20",
       "VMR.LVL",
       "vmr.lvl is missing; using \"VMR.LVL\", whose name differs only in case\n"},
      {"the settings file and a named level",
       {"level.lvl"},
       "LENGTH.TXT",
       "20 Level.Lvl",
       "level.lvl",
       "length.txt is missing; using \"LENGTH.TXT\", whose name differs only in case\n"
       "Level.Lvl is missing; using \"level.lvl\", whose name differs only in case\n"},
      {"each part of a path",
       {"Sub/", "Sub/LEVEL.lvl"},
       "length.txt",
       "20 sub/level.LVL",
       "Sub/LEVEL.lvl",
       "sub/level.LVL is missing; using \"Sub/LEVEL.lvl\", whose name differs only in case\n"},
      {"the exact name comes first", {"vmr.lvl", "VMR.LVL"}, "length.txt", "20", "vmr.lvl", ""},
      {"folders are no candidates", {"VMR.LVL/"}, "length.txt", "20", "vmr.lvl", ""},
      {"nothing like it", {"other.lvl"}, "length.txt", "20", "vmr.lvl", ""},
      {"two candidates",
       {"VMR.LVL", "Vmr.lvl", "VmR.lvl/"},
       "length.txt",
       "20",
       "",
       "vmr.lvl: no such file, and 2 differ only in case: \"VMR.LVL\", \"Vmr.lvl\" FAILED"},
      {"two settings files",
       {"LENGTH.TXT", "Length.txt"},
       "",
       "",
       "",
       "length.txt: no such file, and 2 differ only in case: \"LENGTH.TXT\", \"Length.txt\" FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Empties the folder between cases, since a file left from the last one could be a further
    // candidate.
    for (const auto& entry : fs::directory_iterator(work)) fs::remove_all(entry.path());
    for (const std::string& file : c.files) {
      if (file.ends_with("/")) {
        fs::create_directory(file);
      } else {
        WriteFile(file, LevelBytes(20, NonZeroPattern));
      }
    }
    if (!c.settingsName.empty()) WriteFile(c.settingsName, c.settings);
    levelSettings = LevelSettings{};
    auto before = Snapshot(work);
    // From here to GetCapturedStderr() standard error is collected. The two calls belong together,
    // so no assertion that could leave the test stands between them.
    testing::internal::CaptureStderr();
    const char* refusal = LoadLevel();
    std::string note = testing::internal::GetCapturedStderr();
    if (c.levelName.empty()) {
      ASSERT_NE(refusal, nullptr);
      EXPECT_EQ(std::string(refusal), c.message);
      EXPECT_EQ(SaveLevel(), nullptr);
      EXPECT_EQ(Snapshot(work), before);
      continue;
    }
    ASSERT_EQ(refusal, nullptr) << refusal;
    EXPECT_EQ(note, c.message);
    EXPECT_EQ(std::string(levelSettings.levelFileName), c.levelName);
    tileMap.SetCell(1, 1, 77);
    ASSERT_EQ(SaveLevel(), nullptr);
    std::string saved = *ReadFile(c.levelName);
    EXPECT_EQ(saved[1 * 12 + 1], 77);
    // A save adds one entry when the level wasn't there before and none when it replaced a file.
    // With only the folder "VMR.LVL" and the settings, 2 entries become 3; a level found in
    // another case must not get a second file beside it.
    EXPECT_EQ(Snapshot(work).size(), before.size() + (fs::exists(c.levelName) && before.count(c.levelName) ? 0 : 1));
  }
}

TEST_F(LevelFilesTest, EmptyOrMissingLevelFileGivesZeros) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "empty level file" : "missing level file");
    levelSettings = LevelSettings{};
    fs::remove("level.lvl");
    if (exists) WriteFile("level.lvl", "");
    WriteFile("length.txt", "19 level.lvl\n");
    Load();
    for (int32_t i = 0; i < tileMap.cellCount; ++i) ASSERT_EQ(tileMap.cells[i], 0) << i;
    ASSERT_EQ(SaveLevel(), nullptr);
    // The smallest width: 19 * 12 = 228 zeros and the end byte, the same for an empty file and for
    // a missing one.
    EXPECT_EQ(ReadFile("level.lvl"), std::string(19 * 12, '\0') + '\xFF');
  }
}

// Without a name the level is "vmr.lvl", read like a named file: starting
// empty would replace the user's level at exit.
TEST_F(LevelFilesTest, DefaultNameLoadsTheDefaultLevel) {
  WriteFile("vmr.lvl", LevelBytes(20, NonZeroPattern));
  // A width and no name, so the level has to come from the default file. All its cells are
  // non-zero, so a map that started empty would fail at the first cell.
  WriteFile("length.txt", "20\n");
  Load();
  for (int32_t column = 0; column < 20; ++column)
    for (int32_t row = 0; row < kLevelRows; ++row) ASSERT_EQ(tileMap.GetCell(column, row), NonZeroPattern(column, row));
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_EQ(ReadFile("vmr.lvl"), LevelBytes(20, NonZeroPattern));
}

TEST_F(LevelFilesTest, SavedFileGoesColumnAfterColumn) {
  WriteFile("length.txt", "100 level.lvl");
  Load();
  // The three cells land at offsets 12, 11 and 99 * 12 + 11 = 1199. Written row after row instead,
  // they would be found elsewhere.
  tileMap.SetCell(1, 0, 7);
  tileMap.SetCell(0, 11, 8);
  tileMap.SetCell(99, 11, 9);
  // Line feed, carriage return, the text end-of-file mark, space and the
  // end byte's value are plain tiles.
  const int specialTiles[] = {10, 13, 26, 32, 255, 0};
  // These go to offsets 24 to 29. Writing in text mode could change or add bytes here, and so
  // shift the cells after them.
  for (int i = 0; i < 6; ++i) tileMap.SetCell(2, i, specialTiles[i]);
  ASSERT_EQ(SaveLevel(), nullptr);
  std::string saved = *ReadFile("level.lvl");
  ASSERT_EQ(saved.size(), 1201u);
  EXPECT_EQ(saved[12], 7);
  EXPECT_EQ(saved[11], 8);
  EXPECT_EQ(saved[1199], 9);
  EXPECT_EQ(saved[1200], '\xFF');
  // The length is given because the string ends in a zero byte that would otherwise be dropped.
  EXPECT_EQ(saved.substr(24, 6), std::string("\x0A\x0D\x1A\x20\xFF\x00", 6));

  // Loads the file just saved. The tile 255 has to come back as 255 and not as -1 or as the end of
  // the level.
  levelSettings = LevelSettings{};
  Load();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tileMap.GetCell(2, i), specialTiles[i]) << i;
  EXPECT_EQ(tileMap.GetCell(1, 0), 7);
}

// The new level is renamed over the old file: a hard link to the old file
// keeps the old bytes, and no temporary file is left.
TEST_F(LevelFilesTest, SaveRenamesANewFileIntoPlace) {
  const std::string old = LevelBytes(20, NonZeroPattern);
  WriteFile("length.txt", "20 level.lvl");
  WriteFile("level.lvl", old);
  // A second name for the same file: writing into the old file would change "old-copy" as well,
  // while a rename only moves the name "level.lvl" to a new file.
  fs::create_hard_link("level.lvl", "old-copy");
  Load();
  tileMap.SetCell(0, 0, 200);
  ASSERT_EQ(SaveLevel(), nullptr);
  EXPECT_EQ(ReadFile("old-copy"), old);
  std::string expected = old;
  expected[0] = static_cast<char>(200);
  EXPECT_EQ(ReadFile("level.lvl"), expected);
  auto files = Snapshot(work);
  EXPECT_EQ(files.size(), 3u);  // length.txt, level.lvl, old-copy
}

TEST_F(LevelFilesTest, SymbolicLinkIsSavedAtItsTarget) {
  struct Case {
    const char* title;
    bool targetExists;
  };
  for (const Case& c : {Case{"link to a level", true}, Case{"link to a missing level", false}}) {
    SCOPED_TRACE(c.title);
    levelSettings = LevelSettings{};
    fs::remove_all("real");
    // Removes the link itself, not what it points to. In the second case the new link points to a
    // file that doesn't exist yet, and the save has to create it there.
    fs::remove("link.lvl");
    fs::create_directory("real");
    if (c.targetExists) WriteFile("real/level.lvl", LevelBytes(20, NonZeroPattern));
    fs::create_symlink("real/level.lvl", "link.lvl");
    WriteFile("length.txt", "20 link.lvl");
    Load();
    EXPECT_EQ(tileMap.GetCell(3, 4), c.targetExists ? NonZeroPattern(3, 4) : 0);
    tileMap.SetCell(3, 4, 99);
    ASSERT_EQ(SaveLevel(), nullptr);
    EXPECT_TRUE(fs::is_symlink("link.lvl"));
    EXPECT_EQ(fs::read_symlink("link.lvl"), "real/level.lvl");
    std::string saved = *ReadFile("real/level.lvl");
    ASSERT_EQ(saved.size(), 241u);
    // Cell (3, 4) is byte 40. The count below shows that neither a backup nor a temporary file was
    // left beside the target.
    EXPECT_EQ(saved[3 * 12 + 4], 99);
    EXPECT_EQ(Snapshot("real").size(), 1u);
  }
}

// The save puts a new file in place of the old one, so the old mode has to be carried over on
// purpose. Under mask 077 a new file would get 0600, yet a level that had 0644 must keep it.
// Without an old file the mask decides: 0666 becomes 0644 or 0600.
TEST_F(LevelFilesTest, SaveKeepsPermissionBits) {
  struct Case {
    const char* title;
    std::optional<mode_t> oldMode;  // nullopt: no level file yet
    mode_t mask;
    mode_t expected;
  };
  const Case cases[] = {
      {"read-only for the group", 0640, 022, 0640},
      {"world-readable, owner-only mask", 0644, 077, 0644},
      {"executable bit", 0751, 022, 0751},
      {"new file, mask 022", std::nullopt, 022, 0644},
      {"new file, mask 077", std::nullopt, 077, 0600},
  };
  WriteFile("length.txt", "20 level.lvl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Needed because WriteFile() keeps the mode of a file that exists, and because the cases for a
    // new file need none there.
    fs::remove("level.lvl");
    if (c.oldMode) {
      WriteFile("level.lvl", "");
      // chmod() ignores the mask, so the file gets exactly the mode in the table.
      chmod("level.lvl", *c.oldMode);
    }
    umask(c.mask);
    levelSettings = LevelSettings{};
    Load();
    ASSERT_EQ(SaveLevel(), nullptr);
    EXPECT_EQ(ModeOf("level.lvl"), c.expected);
  }
}

// The level's folder is held from the load on: renamed meanwhile, it is
// still the one saved into, where it now is. When the level file can't be
// replaced (its folder deleted, a folder put at its name), the old file
// stays and the edits go to a rescue file that the report names.
TEST_F(LevelFilesTest, FolderChangedDuringTheSession) {
  // change runs between the load and the save. An empty reason means that the save must succeed,
  // in the folder that is now called "moved".
  struct Case {
    const char* title;
    const char* reason;  // empty: saved
    void (*change)();
  };
  const Case cases[] = {
      {"folder renamed", "", [] { fs::rename("sub", "moved"); }},
      {"folder renamed, another put at its name", "",
       [] {
         fs::rename("sub", "moved");
         // A decoy: a save that went by the path would meet a folder named "level.lvl" here and
         // fail, while one that uses the held folder doesn't notice it.
         fs::create_directories("sub/level.lvl/inside");
       }},
      {"folder deleted", "was deleted during the session", [] { fs::remove_all("sub"); }},
      {"level file turned into a folder", "cannot replace the level file (Is a directory)",
       [] {
         fs::remove("sub/level.lvl");
         // The folder isn't empty, so a rename can't quietly replace it.
         fs::create_directories("sub/level.lvl/inside");
       }},
  };
  const std::string old = LevelBytes(20, NonZeroPattern);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all("sub");
    fs::remove_all("moved");
    fs::create_directory("sub");
    WriteFile("sub/level.lvl", old);
    WriteFile("length.txt", "20 sub/level.lvl");
    // Resolved before the change, because a deleted folder can't be looked up afterwards and the
    // report names it by its full path.
    const std::string held = fs::canonical("sub").string();
    levelSettings = LevelSettings{};
    Load();
    // The last cell of a level of 20 columns, at byte 19 * 12 + 11 = 239, so the comparison also
    // covers the end of the map.
    tileMap.SetCell(19, 11, 42);
    c.change();
    std::string expectedLevel = old;
    expectedLevel[19 * 12 + 11] = 42;

    const char* report = SaveLevel();
    if (c.reason[0] == 0) {
      EXPECT_EQ(report, nullptr) << report;
      EXPECT_EQ(ReadFile("moved/level.lvl"), expectedLevel);
      EXPECT_EQ(Snapshot("moved").size(), 1u);  // no temporary file beside the level
      EXPECT_EQ(std::string(MovedFolderNotice()),
                "The folder of \"sub/level.lvl\" was moved during the session: it "
                "is now \"" +
                    fs::canonical("moved").string() + "\".");
      EXPECT_TRUE(fs::is_empty(rescue));
      continue;
    }
    ASSERT_NE(report, nullptr);
    std::vector<fs::path> rescued;
    for (const auto& entry : fs::directory_iterator(rescue)) rescued.push_back(entry.path());
    ASSERT_EQ(rescued.size(), 1u);
    // The rescue file holds the complete level with the edit, in the same form as a normal save.
    EXPECT_EQ(ReadFile(rescued[0].string()), expectedLevel);
    EXPECT_TRUE(rescued[0].filename().string().starts_with("level.lvl.rescue-")) << rescued[0];
    std::string reason = c.reason;
    // Only the deleted folder is named in the reason. When "sub" is still there, the error
    // concerns the level file alone.
    if (!fs::exists("sub")) reason = "its folder \"" + held + "\" " + reason;
    EXPECT_EQ(std::string(report), "Saving the level to \"sub/level.lvl\" FAILED: " + reason + ". The level is in \"" +
                                       rescued[0].string() + "\" instead.");
    if (fs::is_directory("sub")) {
      // "level.lvl" and the folder "inside" it.
      EXPECT_EQ(Snapshot("sub").size(), 2u);  // no temporary file beside the level
    }
    // The next case expects to find exactly one rescue file, its own.
    fs::remove(rescued[0]);
  }
}

// A write that fails halfway (a full disk, a size limit) leaves the old file
// and no temporary file; here the rescue fails as well, and the report says
// the edits are lost.
TEST_F(LevelFilesTest, FailedWriteLeavesNoTemporaryFile) {
  const std::string old = LevelBytes(100, NonZeroPattern);
  WriteFile("length.txt", "100 level.lvl");
  WriteFile("level.lvl", old);
  std::string report = RunInChild([] {
    if (LoadLevel() != nullptr) return std::string("refused");
    // Going over the size limit raises this signal, which would end the process. When it is
    // ignored, write() fails with "File too large" instead, and the save can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The level needs 1201 bytes, so writing stops about halfway. The limit holds for files in any
    // folder, so the rescue fails too. Without privileges the hard limit can't be raised again,
    // which is why this runs in a child.
    rlimit limit = {600, 600};
    setrlimit(RLIMIT_FSIZE, &limit);
    const char* text = SaveLevel();
    return std::string(text != nullptr ? text : "(saved)");
  });
  EXPECT_NE(report.find("Saving the level to \"level.lvl\" FAILED: cannot write the temporary file (File too large)."),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("The edits are lost."), std::string::npos) << report;
  EXPECT_EQ(ReadFile("level.lvl"), old);
  EXPECT_EQ(Snapshot(work).size(), 2u);
  // The part of the rescue file that could be written must be gone too, or a user might take it
  // for a whole level.
  EXPECT_TRUE(fs::is_empty(rescue));
}

TEST_F(LevelFilesTest, EmptyNameWritesNothing) {
  // Gives the map cells, so that it is the empty name, and not an empty map, that keeps the save
  // from writing. A null result doesn't tell the two outcomes apart, so both folders are checked.
  tileMap.Allocate(20);
  levelSettings = LevelSettings{};
  EXPECT_EQ(SaveLevel(), nullptr);
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_TRUE(fs::is_empty(rescue));
}

}  // namespace
