// The editor's command line, through the shipped editor: a level folder or
// one of its files opens that folder, as if the editor had been started
// there; anything else is refused before a window opens, with the reason and
// the way out, and nothing is written. The window's title names the level.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

#ifdef QUILLMOOR_EDITOR_UNDER_WINE
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

// Paints the cell under the cursor's start and ends, which saves; the title
// as the level loaded and after the paint.
const std::string kPaintScript = "wait 1\ntitle @before\npress 0\nwait 2\nrelease 0\nwait 1\ntitle @after\n";

// Every file of a folder and below it, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::string& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::vector<std::uint8_t> bytes;
    if (entry.is_regular_file()) ReadFile(entry.path().string(), bytes);
    files[fs::relative(entry.path(), folder).string()] = bytes;
  }
  return files;
}

std::string ReadText(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  ReadFile(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A run folder holding the level folder "forest" (castle.lvl, 20 columns)
// and the script; the editor starts in the run folder itself.
struct ArgumentRun {
  RunFolders folders = MakeRunFolders();
  std::string forest = folders.work + "/forest";
  std::vector<std::uint8_t> level = MakeLevelFile(20);

  ArgumentRun() {
    fs::create_directory(forest);
    WriteFixtures(forest, "20 castle.lvl\n");
    WriteFile(forest + "/castle.lvl", level);
  }
  ~ArgumentRun() { fs::remove_all(folders.root); }

  RunResult Run(const std::string& arguments) {
    std::string script = kPaintScript;
    for (size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at)) {
      script.replace(at, 1, folders.root + "/");
    }
    WriteTextFile(folders.root + "/play.txt", script);
    fs::create_directories(folders.root + "/out");
    // The home folder is the run's, so the title shows the level's folder
    // from "~".
    return RunEditor(folders.work, folders.root + "/play.txt", folders.temp, folders.root + "/out", "",
                     "HOME='" + folders.root + "'", arguments);
  }
};

bool Painted(const std::vector<std::uint8_t>& before, const std::string& path) {
  std::vector<std::uint8_t> after;
  return ReadFile(path, after) && after.size() == before.size() && after != before;
}

// Each form that opens the level folder: the level is painted and saved
// there, and nothing is written where the editor was started.
TEST(EditorArguments, AFolderOrOneOfItsFilesOpensTheFolder) {
  const struct {
    const char* title;
    const char* arguments;
  } rows[] = {
      {"the folder", "forest"},
      {"the folder with a final separator", "forest/"},
      {"length.txt", "forest/length.txt"},
      {"the tile sheet", "forest/EX.BMP"},
      {"the editor's images", "forest/EDIT.BMP"},
      {"the level file length.txt names", "forest/castle.lvl"},
      {"the level file, after --", "-- forest/castle.lvl"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    ArgumentRun run;
    RunResult result = run.Run(row.arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(Painted(run.level, run.forest + "/castle.lvl"));
    EXPECT_EQ(FolderNames(run.folders.work), std::vector<std::string>{"forest"});
    // The title: the level and its folder, marked once it has changes.
    std::string before = ReadText(run.folders.root + "/before"), after = ReadText(run.folders.root + "/after");
    if (kUnderWine) {
      EXPECT_TRUE(before.starts_with("castle.lvl in ") && before.ends_with("\\forest - Quillmoor\n")) << before;
      EXPECT_EQ(after, "*" + before);
    } else {
      EXPECT_EQ(before, "castle.lvl in ~/work/forest - Quillmoor\n");
      EXPECT_EQ(after, "*castle.lvl in ~/work/forest - Quillmoor\n");
    }
  }
}

// A folder whose name begins with "-" is opened after "--"; without an
// argument the editor edits its current folder, as it always did.
TEST(EditorArguments, DashedFolderAfterTheEndOfOptionsAndNoArgument) {
  ArgumentRun run;
  fs::rename(run.forest, run.folders.work + "/-forest");
  RunResult result = run.Run("-- -forest");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(Painted(run.level, run.folders.work + "/-forest/castle.lvl"));

  ArgumentRun plain;
  WriteFixtures(plain.folders.work, "20 castle.lvl\n");
  WriteFile(plain.folders.work + "/castle.lvl", plain.level);
  result = plain.Run("");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(Painted(plain.level, plain.folders.work + "/castle.lvl"));
  EXPECT_FALSE(Painted(plain.level, plain.forest + "/castle.lvl"));
}

// The level's recovery copy, left by a session that never saved, opens the
// folder too: the start offers the copy, as it does in that folder.
TEST(EditorArguments, TheLevelsRecoveryCopyOpensTheFolder) {
  ArgumentRun run;
  std::vector<std::uint8_t> copy = run.level;
  copy[0] ^= 1;
  WriteFile(run.forest + "/.castle.lvl.recovery", copy);
  RunResult result = run.Run("forest/.castle.lvl.recovery");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_NE(result.standardError.find("the recovery copy \".castle.lvl.recovery\" differs from \"castle.lvl\" and is "
                                      "opened instead"),
            std::string::npos)
      << result.standardError;
  EXPECT_EQ(ReadText(run.folders.root + "/before").substr(0, 1), "*") << "the copy is not the level file";
}

// What is refused: the first line of the box (with "Quillmoor: " on standard
// error), the way out after it, the exit status; nothing is written.
TEST(EditorArguments, RefusalsSayWhyAndTheWayOut) {
  const struct {
    const char* title;
    const char* arguments;
    int exitStatus;
    std::string firstLine;
    std::string wayOut;  // a part of the lines after the blank one
  } rows[] = {
      {"a level that length.txt does not name", "forest/other.lvl", 1,
       "other.lvl is not the level of its folder: length.txt names \"castle.lvl\" FAILED",
       "To edit other.lvl, put in its length.txt, in place of \"20 castle.lvl\", the line: 30 other.lvl"},
      {"a recovery copy moved aside", "forest/castle.lvl.recovered.lvl", 1,
       "castle.lvl.recovered.lvl is a recovery copy the editor moved aside, not the level FAILED",
       "It is a level of 30 columns, not 20. To put it back, keep a copy of castle.lvl, then copy "
       "castle.lvl.recovered.lvl over it, and put its width, 30, in length.txt."},
      {"the calculator file", "forest/abcd.89s", 1,
       "abcd.89s is the calculator file the converter writes, not a level FAILED",
       " level back out of it, in its folder: "},
      {"another file", "forest/notes.txt", 1, "notes.txt is not a file of a level FAILED",
       "The editor opens a level folder, or its length.txt, EX.BMP, EDIT.BMP or level file (here \"castle.lvl\")."},
      {"a folder that does not exist", "forst", 1, "\"forst\" does not exist FAILED", " new forst"},
      {"a file that does not exist", "forest/castel.lvl", 1, "\"forest/castel.lvl\" does not exist FAILED",
       "Check the name."},
      {"a second name", "forest forest/castle.lvl", 2,
       "\"forest/castle.lvl\" is a second level folder or file: the editor opens one FAILED",
       "Start an editor for each level."},
      {"an unknown option", "-x", 2, "unknown option \"-x\"; see \"editor --help\" FAILED", " -- -x"},
      {"--help beside a folder", "--help forest", 2, "--help is answered alone: editor --help FAILED", ""},
      {"an empty name", "''", 2, "an empty name is no level folder FAILED", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    ArgumentRun run;
    WriteFile(run.forest + "/other.lvl", MakeLevelFile(30));
    WriteFile(run.forest + "/castle.lvl.recovered.lvl", MakeLevelFile(30));
    WriteTextFile(run.forest + "/abcd.89s", "**TI92P*");
    WriteTextFile(run.forest + "/notes.txt", "notes");
    auto before = Snapshot(run.folders.work);
    RunResult result = run.Run(row.arguments);
    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.standardError;
    std::vector<std::string> lines = SplitLines(result.standardError);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Quillmoor: " + row.firstLine);
    std::string wayOut;
    for (size_t i = 1; i < lines.size(); ++i) wayOut += lines[i] + "\n";
    EXPECT_NE(wayOut.find(row.wayOut), std::string::npos) << wayOut;
    if (row.arguments == std::string("forest/abcd.89s")) {
      EXPECT_TRUE(wayOut.ends_with(" unpack abcd.89s\n")) << wayOut;
    }
    EXPECT_EQ(Snapshot(run.folders.work), before) << "something was written";
    EXPECT_FALSE(fs::exists(run.folders.root + "/before")) << "the editor started";
  }
}

// A folder given is held under the same rules as the folder the editor was
// started in: a level file that is a link leading out of it is refused, and
// nothing is written there or where it leads.
TEST(EditorArguments, AGivenFolderWhoseLevelLeadsOutIsRefused) {
  if (kUnderWine) GTEST_SKIP() << "a Linux link is a plain file to a Windows program";
  ArgumentRun run;
  const std::string linked = run.folders.work + "/linked";
  fs::create_directory(linked);
  WriteFixtures(linked, "20 castle.lvl\n");
  fs::create_symlink("../forest/castle.lvl", linked + "/castle.lvl");
  auto before = Snapshot(run.folders.work);
  RunResult result = run.Run("linked");
  EXPECT_EQ(result.exitStatus, 1) << result.standardError;
  std::vector<std::string> lines = SplitLines(result.standardError);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("Quillmoor: castle.lvl leads out of the level folder, to ") &&
              lines.back().ends_with(" FAILED"))
      << result.standardError;
  EXPECT_EQ(Snapshot(run.folders.work), before) << "something was written";
  EXPECT_FALSE(fs::exists(run.folders.root + "/before")) << "the editor started";
}

}  // namespace
}  // namespace e2e
