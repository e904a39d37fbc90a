// quillmoor [--] [FOLDER | FILE], run with a stand-in for the editor that
// says where it was started and with what: the folder it takes, the demo it
// copies into a folder without a kit, what it leaves to the editor, and what
// it refuses, never replacing a file, and where the user sees the refusal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/level_tool/tool_run.h"

namespace launcher_test {
namespace {

namespace fs = std::filesystem;
using level_tool_test::Folder;
using level_tool_test::ReadText;
using level_tool_test::ToolResult;
using level_tool_test::WriteText;

const char* const kKitFiles[] = {"EX.BMP", "EDIT.BMP", "length.txt", "vmr.lvl"};

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder with a copy of the demo in "demo", the editor's stand-in (which
// says the refusal it was handed for its box and ends, as the editor does,
// noting a folder "fresh" there while the box shows; else the notice
// it was handed for its start-up box, then where it started and with what),
// and "home" as the home folder.
struct Place {
  Folder folder;
  Place() {
    fs::create_directory(folder.At("demo"));
    for (const char* name : kKitFiles)
      fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, folder.At("demo/") + name);
    fs::create_directory(folder.At("home"));
    WriteText(folder.At("editor"),
              "#!/bin/sh\nif [ -n \"$QUILLMOOR_STARTUP_REFUSAL\" ]; then\n"
              "  echo \"box: $QUILLMOOR_STARTUP_REFUSAL\"\n  [ ! -d fresh ] || echo 'fresh is a folder'\n  exit 1\nfi\n"
              "[ -z \"$QUILLMOOR_STARTUP_NOTICE\" ] || echo \"notice: $QUILLMOOR_STARTUP_NOTICE\"\n"
              "echo \"editor started in $(pwd)${1:+ with $*}\"\n");
    fs::permissions(folder.At("editor"), fs::perms(0755));
    for (const char* name : {"demo", "home"}) fs::permissions(folder.At(name), fs::perms::all);
  }
  std::string Environment(const std::string& more = "") const {
    return "env -u QUILLMOOR_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u QUILLMOOR_STARTUP_NOTICE -u "
           "QUILLMOOR_STARTUP_REFUSAL -u CDPATH HOME='" +
           folder.At("home") + "' QUILLMOOR_EDITOR='" + folder.At("editor") + "' QUILLMOOR_DEMO='" + folder.At("demo") +
           "' " + more;
  }
  ToolResult Run(const std::string& arguments, const std::string& environment = "",
                 const std::string& program = "'" QUILLMOOR_LAUNCHER_PATH "'") const {
    return level_tool_test::RunProgram(folder, program, arguments, Environment(environment));
  }
  void ExpectTheDemoIn(const std::string& path) const {
    EXPECT_EQ(Entries(path), (std::vector<std::string>{"EDIT.BMP", "EX.BMP", "length.txt", "vmr.lvl"}));
    for (const char* name : kKitFiles)
      EXPECT_EQ(ReadText(path + "/" + name), ReadText(folder.At("demo/") + name)) << name;
  }
  // "@" stands for the place's folder.
  std::string Placed(std::string text) const {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder.path);
    return text;
  }
};

struct FolderCase {
  const char* title;
  const char* arguments;
  const char* environment;
  const char* shown;   // after "Level folder: ", "@" for the place
  const char* folder;  // where the editor starts, from the place
  bool given;          // the folder is made first: one given must exist
};

// The folder given (an empty one), else $QUILLMOOR_HOME, else the home
// folder's, both made when missing; a name that begins with "-" is a folder
// after "--" or in $QUILLMOOR_HOME, and "-" is the folder of that name, not
// the previous one. The start-up box says where the demo was put.
TEST(Launcher, FillsTheFolderItTakesFromTheDemo) {
  const FolderCase cases[] = {
      {"a folder given", "fresh", "", "fresh", "fresh", true},
      {"no documents folder: the home folder's", "", "", "@/home/Quillmoor", "home/Quillmoor", false},
      {"QUILLMOOR_HOME", "", "QUILLMOOR_HOME=mine", "mine", "mine", false},
      {"a folder named as an option, after --", "-- -p", "", "-p", "-p", true},
      {"-- alone", "--", "QUILLMOOR_HOME=mine", "mine", "mine", false},
      {"QUILLMOOR_HOME=-", "", "QUILLMOOR_HOME=-", "-", "-", false},
      {"QUILLMOOR_HOME beginning with -", "", "QUILLMOOR_HOME=--help", "--help", "--help", false},
      {"a name with blanks", "'my levels'", "", "my levels", "my levels", true},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.title);
    Place place;
    if (c.given) fs::create_directory(place.folder.At(c.folder));
    ToolResult result = place.Run(c.arguments, c.environment);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Level folder: " + place.Placed(c.shown) + "\n")) << result.out;
    EXPECT_TRUE(result.out.ends_with("notice: Your level folder is " + place.folder.At(c.folder) +
                                     ": the demo level was put there to start with, and the editor saves it "
                                     "there.\neditor started in " +
                                     place.folder.At(c.folder) + "\n"))
        << result.out;
    place.ExpectTheDemoIn(place.folder.At(c.folder));
  }
}

struct DefaultCase {
  const char* title;
  const char* userDirs;  // user-dirs.dirs in ~/.config, or nullptr
  const char* made;      // a folder made first under the home folder, or ""
  bool oldLevel;         // ~/.local/share/quillmoor holds a level
  const char* kitIn;     // a folder under the home folder that holds a length.txt, or nullptr
  const char* folder;    // where the editor starts, under the home folder
};

// Without a folder: the documents folder of user-dirs.dirs, as the desktop
// names it ("$HOME/..." or absolute, with its escapes), when it exists;
// else the home folder. The folder of earlier versions is used while it
// holds a level and the new one does not, and the launcher says so.
TEST(Launcher, TakesTheDocumentsFolderOrTheOneOfEarlierVersions) {
  const DefaultCase cases[] = {
      {"documents under $HOME", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "Dokumente", false, nullptr, "Dokumente/Quillmoor"},
      {"documents by an absolute name, escaped",
       "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"@/home/My \\\"docs\\\" \\$x\"\n", "My \"docs\" $x",
       false, nullptr, "My \"docs\" $x/Quillmoor"},
      {"documents folder that does not exist", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", "", false, nullptr, "Quillmoor"},
      {"documents set to the home folder", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "", false, nullptr, "Quillmoor"},
      {"a relative name is no documents folder", "XDG_DOCUMENTS_DIR=\"Dokumente\"\n", "Dokumente", false, nullptr,
       "Quillmoor"},
      {"the old folder holds a level", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "Dokumente", true, nullptr,
       ".local/share/quillmoor"},
      {"the old folder and the new one hold levels", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "Dokumente", true,
       "Dokumente/Quillmoor", "Dokumente/Quillmoor"},
      {"the old folder is empty", nullptr, ".local/share/quillmoor", false, nullptr, "Quillmoor"},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.title);
    Place place;
    const std::string home = place.folder.At("home/");
    if (c.userDirs != nullptr) {
      fs::create_directories(home + ".config");
      WriteText(home + ".config/user-dirs.dirs", place.Placed(c.userDirs));
    }
    if (c.made[0] != 0) fs::create_directories(home + c.made);
    if (c.oldLevel) {
      fs::create_directories(home + ".local/share/quillmoor");
      WriteText(home + ".local/share/quillmoor/vmr.lvl", "mine\n");
    }
    if (c.kitIn != nullptr) {
      fs::create_directories(home + c.kitIn);
      WriteText(home + c.kitIn + "/length.txt", "40 mine.lvl\n");
    }
    ToolResult result = place.Run("");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string folder = home + c.folder;
    EXPECT_TRUE(result.out.ends_with("editor started in " + folder + "\n")) << result.out;
    if (std::string(c.folder) == ".local/share/quillmoor") {
      EXPECT_TRUE(result.out.starts_with("Level folder: " + folder +
                                         " (the folder of earlier versions, which holds your level)\n"))
          << result.out;
      EXPECT_NE(result.out.find("\nnotice: Your level is in " + folder +
                                ", the folder of earlier versions, which file managers hide; move that folder to " +
                                home + "Dokumente/Quillmoor to have it where you see it.\n"),
                std::string::npos)
          << result.out;
      EXPECT_EQ(Entries(folder), std::vector<std::string>{"vmr.lvl"});
      EXPECT_EQ(ReadText(folder + "/vmr.lvl"), "mine\n");
    } else if (c.kitIn != nullptr) {
      EXPECT_TRUE(result.out.starts_with("Level folder: " + folder + "\n")) << result.out;
      EXPECT_EQ(result.out.find("notice:"), std::string::npos) << result.out;
      EXPECT_EQ(Entries(folder), std::vector<std::string>{"length.txt"});
    } else {
      EXPECT_TRUE(result.out.starts_with("Level folder: " + folder + "\n")) << result.out;
      place.ExpectTheDemoIn(folder);
    }
    if (c.oldLevel) {
      EXPECT_EQ(ReadText(home + ".local/share/quillmoor/vmr.lvl"), "mine\n");
    }
  }
}

// A file of a level folder, or a folder given that does not exist, goes to
// the editor after "--", which opens the file's folder or says why not:
// nothing is made or filled for it.
TEST(Launcher, HandsAFileOrAMissingFolderToTheEditor) {
  Place place;
  fs::create_directory(place.folder.At("kit"));
  WriteText(place.folder.At("kit/length.txt"), "40 mine.lvl\n");
  ToolResult result = place.Run("kit/length.txt");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("Level folder: kit\n")) << result.out;
  EXPECT_TRUE(result.out.ends_with("editor started in " + place.folder.path + " with -- kit/length.txt\n"))
      << result.out;
  EXPECT_EQ(Entries(place.folder.At("kit")), std::vector<std::string>{"length.txt"});
  for (const char* missing : {"fresh", "-p"}) {
    SCOPED_TRACE(missing);
    result = place.Run(std::string("-- ") + missing);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "editor started in " + place.folder.path + " with -- " + missing + "\n");
    EXPECT_FALSE(fs::exists(place.folder.At(missing)));
  }
}

// A folder that holds one of the kit's files, in any case, is left as it is;
// a refusal for the editor's box left in the environment is not handed on.
TEST(Launcher, LeavesAKitAsItIs) {
  Place place;
  fs::create_directory(place.folder.At("kit"));
  WriteText(place.folder.At("kit/Length.TXT"), "40 mine.lvl\n");
  ToolResult result = place.Run("kit", "QUILLMOOR_STARTUP_REFUSAL='left over'");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.find("notice:"), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("editor started in " + place.folder.At("kit") + "\n")) << result.out;
  EXPECT_EQ(Entries(place.folder.At("kit")), std::vector<std::string>{"Length.TXT"});
  EXPECT_EQ(ReadText(place.folder.At("kit/Length.TXT")), "40 mine.lvl\n");
}

// A terminal for a program's standard error, which nobody reads: the line
// of a refusal fits in what it holds.
struct Terminal {
  int master = -1;
  std::string slave;  // empty when there is none
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    if (const char* name = ptsname(master)) slave = name;
  }
  ~Terminal() {
    if (master >= 0) close(master);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // The program, as RunProgram takes it, with its standard error here.
  std::string Around(const Folder& folder, const std::string& program) const {
    WriteText(folder.At("on-terminal"), "#!/bin/sh\nexec \"$@\" 2>'" + slave + "'\n");
    fs::permissions(folder.At("on-terminal"), fs::perms(0755));
    return "'" + folder.At("on-terminal") + "' " + program;
  }
};

struct RefusedCase {
  const char* title;
  const char* arguments;
  int exitStatus;
  const char* refusal;  // after "quillmoor: ", "@" for the place
  bool box;             // shown in the editor's box too; no editor, no box
  void (*make)(const Folder&) = nullptr;
};

// Nothing is copied, no folder is made and no editor started when the
// demo's files are no regular files (a FIFO would hang the copy, a device
// such as /dev/zero fill the disk), the folder can't be made, there is no
// editor to run, or the command line is wrong. The folder is
// $QUILLMOOR_HOME, "fresh", which is made when it is missing.
const RefusedCase kRefusedCases[] = {
    {"a FIFO", "", 1, "the demo's length.txt (@/demo/length.txt) is a FIFO, not a file; nothing was copied", true,
     [](const Folder& f) {
       fs::remove(f.At("demo/length.txt"));
       ASSERT_EQ(mkfifo(f.At("demo/length.txt").c_str(), 0600), 0);
     }},
    {"a link to a device", "", 1,
     "the demo's vmr.lvl (@/demo/vmr.lvl) is a character device, not a file; nothing was copied", true,
     [](const Folder& f) {
       fs::remove(f.At("demo/vmr.lvl"));
       fs::create_symlink("/dev/zero", f.At("demo/vmr.lvl"));
     }},
    {"a missing file", "", 1, "the demo's EX.BMP (@/demo/EX.BMP) is missing; nothing was copied", true,
     [](const Folder& f) { fs::remove(f.At("demo/EX.BMP")); }},
    {"a file where the folder would be", "", 1,
     "fresh: the folder cannot be made (a file has that name); nothing was copied", true,
     [](const Folder& f) { WriteText(f.At("fresh"), "mine\n"); }},
    {"no editor", "", 127, "the editor (@/editor) is missing, so no level can be opened; install the kit again", false,
     [](const Folder& f) { fs::remove(f.At("editor")); }},
    {"an editor that can't be run", "", 126,
     "the editor (@/editor) can't be run (no permission to run it), so no level can be opened; install the kit again",
     false, [](const Folder& f) { fs::permissions(f.At("editor"), fs::perms(0644)); }},
    {"two folders", "-- fresh other", 2, "one level folder at most; see \"quillmoor --help\"", true},
    {"an unknown option", "-p", 2, "unknown option \"-p\"; see \"quillmoor --help\"", true},
};

// Standard error says why. Started from the menu or a file manager, where
// standard error is no terminal and nobody sees it, the editor's box says
// it too (the stand-in says "box: " and ends, as the editor does), but where
// no editor can be run.
TEST(Launcher, RefusesDemoFilesThatAreNoFilesAndWrongCommandLines) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.title);
    Place place;
    if (c.make != nullptr) c.make(place.folder);
    ToolResult result = place.Run(c.arguments, "QUILLMOOR_HOME=fresh");
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    const std::string refusal = place.Placed(c.refusal);
    EXPECT_EQ(result.err, "quillmoor: " + refusal + "\n");
    EXPECT_EQ(result.out, c.box ? "box: " + refusal + "\n" : "");
    EXPECT_FALSE(fs::is_directory(place.folder.At("fresh")));
  }
}

// In a terminal, standard error is where the user reads it: no box.
TEST(Launcher, LeavesARefusalInATerminalToStandardError) {
  Terminal terminal;
  if (terminal.slave.empty()) GTEST_SKIP() << "no terminal can be opened here";
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.title);
    Place place;
    if (c.make != nullptr) c.make(place.folder);
    ToolResult result =
        place.Run(c.arguments, "QUILLMOOR_HOME=fresh", terminal.Around(place.folder, "'" QUILLMOOR_LAUNCHER_PATH "'"));
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::is_directory(place.folder.At("fresh")));
  }
}

struct UnlistedCase {
  const char* title;
  fs::perms mode;
  bool holdsLevel;
  const char* out;  // before the box
  const char* refusal;
};

// As an ordinary user, whom permission bits bind: a folder that can be
// written but not listed (mode 333) may hold a level that can't be seen, so
// it is refused, and so is one that can be listed but not entered (mode
// 644); a demo file that can't be read, third of four, takes back the two
// copied before it, their temporaries and the folder made for them, before
// the box says why.
TEST(Launcher, RefusesAFolderItCannotListAndLeavesNothingHalfMade) {
  const char* const unlisted =
      "kit: the folder cannot be listed (Permission denied), so it can't be told whether it holds a level already; "
      "nothing was copied";
  const UnlistedCase cases[] = {
      {"a folder holding a level", fs::perms(0333), true, "", unlisted},
      {"an empty folder", fs::perms(0333), false, "", unlisted},
      {"a folder that can't be entered", fs::perms(0644), true, "Level folder: kit\n",
       "kit: the folder cannot be opened (Permission denied)"},
  };
  for (const UnlistedCase& c : cases) {
    SCOPED_TRACE(c.title);
    Place place;
    std::string skip;
    const std::string launcher = level_tool_test::AsOrdinaryUser(place.folder, QUILLMOOR_LAUNCHER_PATH, skip);
    if (launcher.empty()) GTEST_SKIP() << skip;
    fs::create_directory(place.folder.At("kit"));
    if (c.holdsLevel) {
      for (const char* name : kKitFiles) WriteText(place.folder.At("kit/") + name, "mine\n");
    }
    const std::vector<std::string> before = Entries(place.folder.At("kit"));
    fs::permissions(place.folder.At("kit"), c.mode);
    ToolResult result = place.Run("kit", "", launcher);
    fs::permissions(place.folder.At("kit"), fs::perms(0755));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, std::string("quillmoor: ") + c.refusal + "\n");
    EXPECT_EQ(result.out, std::string(c.out) + "box: " + c.refusal + "\n");
    EXPECT_EQ(Entries(place.folder.At("kit")), before);
    for (const std::string& name : before) EXPECT_EQ(ReadText(place.folder.At("kit/") + name), "mine\n") << name;
  }
  Place place;
  std::string skip;
  const std::string launcher = level_tool_test::AsOrdinaryUser(place.folder, QUILLMOOR_LAUNCHER_PATH, skip);
  fs::permissions(place.folder.At("demo/length.txt"), fs::perms::none);
  ToolResult result = place.Run("", "QUILLMOOR_HOME=fresh", launcher);
  EXPECT_EQ(result.exitStatus, 1);
  const std::string refusal = "the demo's length.txt (" + place.folder.At("demo/length.txt") +
                              ") cannot be read (Permission denied); nothing was copied";
  EXPECT_EQ(result.err, "quillmoor: " + refusal + "\n");
  EXPECT_EQ(result.out, "box: " + refusal + "\n");
  EXPECT_FALSE(fs::exists(place.folder.At("fresh")));
}

// Through the editor itself, scripted (its boxes are said on standard error
// after "Quillmoor: "): the box shows the launcher's refusal, and the editor
// ends before it opens a file. It runs in a level folder with a script that
// paints, so an editor that went on would save a changed level there.
TEST(Launcher, TheEditorsBoxShowsTheRefusal) {
  Place place;
  for (const char* name : kKitFiles) fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, place.folder.At(name));
  WriteText(place.folder.At("paint.txt"), "wait 2\nmove 100 50\npress 0\nwait 3\nrelease 0\n");
  fs::remove(place.folder.At("demo/EX.BMP"));
  const std::vector<std::string> before = Entries(place.folder.path);
  ToolResult result =
      place.Run("", "QUILLMOOR_HOME=fresh QUILLMOOR_EDITOR='" QUILLMOOR_EDITOR_PATH "' QUILLMOOR_SCRIPT='" +
                        place.folder.At("paint.txt") + "'");
  const std::string refusal =
      "the demo's EX.BMP (" + place.folder.At("demo/EX.BMP") + ") is missing; nothing was copied";
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "quillmoor: " + refusal + "\nQuillmoor: " + refusal + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Entries(place.folder.path), before);
  EXPECT_EQ(Entries(place.folder.At("home")), std::vector<std::string>{});
  for (const char* name : kKitFiles)
    EXPECT_TRUE(ReadText(place.folder.At(name)) == ReadText(std::string(QUILLMOOR_DEMO_DIR) + "/" + name))
        << name << " was changed";
}

}  // namespace
}  // namespace launcher_test
