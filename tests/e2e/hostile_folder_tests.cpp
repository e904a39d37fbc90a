// Level folders as an archive from someone else may unpack them: links out
// of the folder, links to the kit's files, FIFOs and device nodes, a
// read-only level. The editor must refuse them at once, writing nothing
// anywhere; links that stay inside work as before. Also a level that is
// replaced on disk while the editor runs: the save keeps that version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Paints view cell (4, 3) with tile 1, then closes the editor.
const std::string kPaintAndClose = "move 100 60\npress 0\nwait 1\nrelease 0\nwait 1\nkey escape\n";

// What a row's folder holds besides the fixtures; paths are relative to the
// row's root, whose "work" is the level folder and "outside" a folder
// beside it holding outside.txt.
struct Place {
  RunFolders folders;
  std::string outside;
  std::string At(const std::string& path) const { return folders.root + "/" + path; }
};

struct HostileFolder {
  std::string name{};
  std::string lengthText = "100 vmr.lvl\n";
  std::function<void(const Place&)> make{};
  std::string refusal{};        // the fatal message's start, "Quillmoor: " left out; empty: the level is saved
  std::string wayOut{};         // the start of what the box says after it, past a blank line
  std::string allowLinksOut{};  // QUILLMOOR_ALLOW_LINKS_OUT for the run
  std::string savedTo{};        // the file that must hold the painted level
  std::vector<std::string> linksKept{};
  std::string note{};  // a line standard error must hold when the level is saved
  bool needsRoot = false;
  bool fifo = false;  // SIGTERM must end a run on it at any point, too
};

void PrintTo(const HostileFolder& row, std::ostream* out) { *out << row.name; }

void Link(const std::string& target, const std::string& at) { fs::create_symlink(target, at); }

std::vector<std::uint8_t> OtherLevel() {
  std::vector<std::uint8_t> level = MakeLevelFile(100);
  for (std::size_t i = 0; i + 1 < level.size(); ++i) level[i] = static_cast<std::uint8_t>(level[i] ^ 0x55);
  return level;
}

// Every regular file, link and node under folder with what it holds, so
// that any change shows.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    // Lexically: a loop of links has no canonical form.
    const std::string name = path.lexically_relative(folder).string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      contents[name] = "-> " + fs::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      std::vector<std::uint8_t> bytes;
      ReadFile(path.string(), bytes);
      contents[name] = std::string(bytes.begin(), bytes.end()) + " mode " + std::to_string(info.st_mode & 07777);
    } else if (S_ISDIR(info.st_mode)) {
      contents[name] = "folder";
    } else {
      contents[name] = "node " + std::to_string(info.st_mode) + " " + std::to_string(info.st_rdev);
    }
  }
  return contents;
}

std::vector<HostileFolder> HostileFolders() {
  const std::string out = " leads out of the level folder, to \"";
  return {
      {.name = "FileLinkOut",
       .make = [](const Place& p) { Link("../outside/outside.txt", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl" + out},
      {.name = "AbsoluteFileLinkOut",
       .make = [](const Place& p) { Link(p.outside + "/outside.txt", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl" + out},
      {.name = "LinkOutToNothingYet",
       .make = [](const Place& p) { Link("../outside/new.lvl", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl" + out},
      {.name = "ChainOfLinksOut",
       .make =
           [](const Place& p) {
             fs::create_directory(p.At("work/levels"));
             Link("levels/b.lvl", p.At("work/vmr.lvl"));
             Link("c.lvl", p.At("work/levels/b.lvl"));
             Link("../../outside/outside.txt", p.At("work/levels/c.lvl"));
           },
       .refusal = "vmr.lvl" + out},
      {.name = "FolderLinkOut",
       .lengthText = "100 sub/VMR.LVL\n",
       .make =
           [](const Place& p) {
             WriteFile(p.outside + "/VMR.LVL", MakeLevelFile(100));
             Link("../outside", p.At("work/sub"));
           },
       .refusal = "sub" + out},
      {.name = "AbsoluteFolderLinkOut",
       .lengthText = "100 sub/VMR.LVL\n",
       .make =
           [](const Place& p) {
             WriteFile(p.outside + "/VMR.LVL", MakeLevelFile(100));
             Link(p.outside, p.At("work/sub"));
           },
       .refusal = "sub" + out},
      {.name = "FolderLinkLoop",
       .lengthText = "100 sub/v.lvl\n",
       .make =
           [](const Place& p) {
             Link("sub2", p.At("work/sub"));
             Link("sub", p.At("work/sub2"));
           },
       .refusal = "sub/v.lvl: its folder can't be resolved (Too many levels of symbolic links)"},
      {.name = "LinkToTheTileSheet",
       .make = [](const Place& p) { Link("EX.BMP", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl leads to the kit's own file \"EX.BMP\""},
      {.name = "LinkToAKitNameInAnotherCase",
       .make = [](const Place& p) { Link("Length.TXT", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl leads to the kit's own file \"Length.TXT\""},
      {.name = "FolderLinkBackToTheKit",
       .lengthText = "100 sub/edit.bmp\n",
       .make = [](const Place& p) { Link(".", p.At("work/sub")); },
       .refusal = "sub/EDIT.BMP leads to the kit's own file \"EDIT.BMP\""},
      {.name = "LinkToDevNull",
       .make = [](const Place& p) { Link("/dev/null", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl" + out + "/dev/null\""},
      {.name = "LinkToADeviceNodeInside",
       .make =
           [](const Place& p) {
             ASSERT_EQ(mknod(p.At("work/node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             Link("node", p.At("work/vmr.lvl"));
           },
       .refusal = "vmr.lvl leads to a character device, not a file",
       .needsRoot = true},
      {.name = "FifoAsTheLevel",
       .make = [](const Place& p) { ASSERT_EQ(mkfifo(p.At("work/vmr.lvl").c_str(), 0644), 0); },
       .refusal = "vmr.lvl is a FIFO, not a file",
       .fifo = true},
      {.name = "FifoAsLengthTxt",
       .make =
           [](const Place& p) {
             fs::remove(p.At("work/length.txt"));
             ASSERT_EQ(mkfifo(p.At("work/length.txt").c_str(), 0644), 0);
           },
       .refusal = "length.txt is a FIFO, not a file",
       .fifo = true},
      {.name = "LinkToAFifoOutside",
       .make =
           [](const Place& p) {
             ASSERT_EQ(mkfifo((p.outside + "/pipe").c_str(), 0644), 0);
             Link("../outside/pipe", p.At("work/vmr.lvl"));
           },
       .refusal = "vmr.lvl" + out,
       .fifo = true},
      {.name = "ReadOnlyLevel",
       .make =
           [](const Place& p) {
             WriteFile(p.At("work/vmr.lvl"), MakeLevelFile(100));
             fs::permissions(p.At("work/vmr.lvl"), fs::perms(0444));
           },
       .refusal = "vmr.lvl is read-only",
       .wayOut = "To edit it, make it writable first: chmod u+w /"},
      {.name = "LinkInsideIsSavedThrough",
       .make =
           [](const Place& p) {
             fs::create_directory(p.At("work/levels"));
             WriteFile(p.At("work/levels/v1.lvl"), MakeLevelFile(100));
             Link("levels/v1.lvl", p.At("work/vmr.lvl"));
           },
       .savedTo = "work/levels/v1.lvl",
       .linksKept = {"work/vmr.lvl"}},
      {.name = "FolderLinkInsideIsSavedThrough",
       .lengthText = "100 sub/v1.lvl\n",
       .make =
           [](const Place& p) {
             fs::create_directory(p.At("work/levels"));
             WriteFile(p.At("work/levels/v1.lvl"), MakeLevelFile(100));
             Link("./levels/", p.At("work/sub"));
           },
       .savedTo = "work/levels/v1.lvl",
       .linksKept = {"work/sub"}},
      {.name = "LinkOutWhenTheUserAllowsIt",
       .make =
           [](const Place& p) {
             WriteFile(p.outside + "/shared.lvl", MakeLevelFile(100));
             Link("../outside/shared.lvl", p.At("work/vmr.lvl"));
           },
       .allowLinksOut = "1",
       .savedTo = "outside/shared.lvl",
       .linksKept = {"work/vmr.lvl"}},
      {.name = "OnlyOneAllowsLinksOut",
       .make = [](const Place& p) { Link("../outside/outside.txt", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl" + out,
       .allowLinksOut = "yes"},
      {.name = "AllowedLinksStillSpareTheKit",
       .make = [](const Place& p) { Link("EDIT.BMP", p.At("work/vmr.lvl")); },
       .refusal = "vmr.lvl leads to the kit's own file \"EDIT.BMP\"",
       .allowLinksOut = "1"},
      // The lock is only opened, never written: one that is no file is
      // passed over with a note, as one that can't be made is.
      {.name = "FifoAsTheLock",
       .make =
           [](const Place& p) {
             WriteFile(p.At("work/vmr.lvl"), MakeLevelFile(100));
             ASSERT_EQ(mkfifo(p.At("work/.vmr.lvl.lock").c_str(), 0644), 0);
           },
       .savedTo = "work/vmr.lvl",
       .note = "Quillmoor: no lock file can be made beside \"vmr.lvl\" (.vmr.lvl.lock is a FIFO, not a file); a second "
               "editor on this level would not be stopped",
       .fifo = true},
      {.name = "DeviceNodeAsTheLock",
       .make =
           [](const Place& p) {
             WriteFile(p.At("work/vmr.lvl"), MakeLevelFile(100));
             ASSERT_EQ(mknod(p.At("work/.vmr.lvl.lock").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
           },
       .savedTo = "work/vmr.lvl",
       .note = "Quillmoor: no lock file can be made beside \"vmr.lvl\" (.vmr.lvl.lock is a character device, not a "
               "file); a second editor on this level would not be stopped",
       .needsRoot = true},
  };
}

class HostileFolderTest : public testing::TestWithParam<HostileFolder> {
 protected:
  void SetUp() override {
    const HostileFolder& row = GetParam();
    if (row.needsRoot && geteuid() != 0) GTEST_SKIP() << "making a device node needs root (mknod)";
    place.folders = MakeRunFolders();
    ASSERT_FALSE(place.folders.root.empty());
    place.outside = place.folders.root + "/outside";
    fs::create_directory(place.outside);
    WriteTextFile(place.outside + "/outside.txt", "someone's own file, not a level\n");
    WriteFixtures(place.folders.work, row.lengthText);
    row.make(place);
    if (!row.allowLinksOut.empty()) setenv("QUILLMOOR_ALLOW_LINKS_OUT", row.allowLinksOut.c_str(), 1);
  }
  void TearDown() override { unsetenv("QUILLMOOR_ALLOW_LINKS_OUT"); }

  Place place;
};

TEST_P(HostileFolderTest, IsRefusedWithNothingWrittenOrSavedInside) {
  const HostileFolder& row = GetParam();
  const std::string script = place.folders.root + "/script.txt";
  WriteTextFile(script, kPaintAndClose);
  const std::map<std::string, std::string> work = Contents(place.folders.work);
  const std::map<std::string, std::string> outside = Contents(place.outside);
  const ChildEnd end = RunEditorChild(place.folders, script);
  if (!row.refusal.empty()) {
    EXPECT_EQ(end.exitStatus, 1) << end.standardError;
    const std::string start = "Quillmoor: " + row.refusal;
    const std::size_t at = end.standardError.find(start);
    ASSERT_NE(at, std::string::npos) << end.standardError;
    const std::size_t lineEnd = end.standardError.find('\n', at);
    const std::string line = end.standardError.substr(at, lineEnd - at);
    EXPECT_TRUE(line.ends_with(" FAILED")) << line;
    EXPECT_LE(line.size() - std::string("Quillmoor: ").size(), 127u) << line;
    if (!row.wayOut.empty()) {
      EXPECT_EQ(end.standardError.substr(lineEnd, 2 + row.wayOut.size()), "\n\n" + row.wayOut) << end.standardError;
    }
    EXPECT_EQ(Contents(place.folders.work), work) << "the refused editor wrote into its folder";
    EXPECT_TRUE(FolderNames(place.folders.temp).empty()) << "the refused editor wrote into TMPDIR";
  } else {
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    Level level = ReadLevelBytes(MakeLevelFile(100), 100);
    level.Set(4, 3, 1);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(place.At(row.savedTo), bytes) && bytes == LevelFileBytes(level))
        << row.savedTo << " does not hold the painted level";
    for (const std::string& link : row.linksKept) EXPECT_TRUE(fs::is_symlink(place.At(link))) << link;
    if (!row.note.empty()) {
      EXPECT_NE(end.standardError.find(row.note + "\n"), std::string::npos) << end.standardError;
    }
  }
  if (row.savedTo.find("outside/") != 0) {
    EXPECT_EQ(Contents(place.outside), outside) << "a file outside the level folder changed";
  }
}

// However it hangs (it must not), a FIFO never keeps a close request out.
class FifoFolderTest : public HostileFolderTest {};

// Waits until the child has its own SIGTERM handler (the signal would end
// it anyway before that) or has ended.
void AwaitSigtermHandler(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    bool caught = false, ended = !status;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("State:") && line.find('Z') != std::string::npos) ended = true;
      if (line.starts_with("SigCgt:")) caught = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    if (caught || ended) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_P(FifoFolderTest, EndsOnSigtermAtOnce) {
  const std::string script = place.folders.root + "/script.txt";
  // The sleep comes after start-up, so that a run that gets that far is
  // in it when the signal comes.
  WriteTextFile(script, "wait 1\nsleep 60000\n");
  const std::string errors = place.folders.root + "/stderr.txt";
  const pid_t child = StartEditorChild(place.folders, script, errors);
  AwaitSigtermHandler(child);
  kill(child, SIGTERM);
  const ChildEnd end = AwaitEditorChild(child, errors);
  EXPECT_NE(end.signal, SIGKILL) << "the editor had to be killed: " << end.standardError;
}

std::vector<HostileFolder> FifoFolders() {
  std::vector<HostileFolder> rows;
  for (const HostileFolder& row : HostileFolders()) {
    if (row.fifo) rows.push_back(row);
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileFolderTest, testing::ValuesIn(HostileFolders()),
                         [](const testing::TestParamInfo<HostileFolder>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Folders, FifoFolderTest, testing::ValuesIn(FifoFolders()),
                         [](const testing::TestParamInfo<HostileFolder>& info) { return info.param.name; });

// ---- A level changed on disk during the session ----

struct ChangedLevel {
  std::string name{};
  bool inPlace = false;   // the same file rewritten, its size and time put back; else another file renamed over it
  bool bySignal = false;  // the session ends by SIGTERM, not by the user
};

void PrintTo(const ChangedLevel& row, std::ostream* out) { *out << row.name; }

class ChangedLevelTest : public testing::TestWithParam<ChangedLevel> {};

// Reads a FIFO to its end, which lets the editor past its dump into it.
void Drain(const std::string& fifo) {
  int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[65536];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
}

// Runs the editor on folders, painting, then lets change alter the folder
// while the session is open, then (after the script lines then, if any)
// ends it by Esc or by SIGTERM.
ChildEnd RunWithChangeDuringSession(const RunFolders& folders, const std::function<void()>& change, bool bySignal,
                                    const std::string& then = "", const std::string& before = "",
                                    const std::string& argument = "") {
  const std::string proceed = folders.root + "/proceed.fifo";
  EXPECT_EQ(mkfifo(proceed.c_str(), 0644), 0);
  const std::string script = folders.root + "/script.txt";
  WriteTextFile(script, "move 100 60\npress 0\nwait 1\nrelease 0\nwait 1\n" + before + "dump " + folders.root +
                            "/ready\ndump " + proceed + "\n" + then +
                            (bySignal ? "raise TERM\nwait 1\n" : "key escape\n"));
  const std::string errors = folders.root + "/stderr.txt";
  const pid_t child = StartEditorChild(folders, script, errors, {}, argument);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(folders.root + "/ready") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  change();
  Drain(proceed);
  return AwaitEditorChild(child, errors);
}

TEST_P(ChangedLevelTest, IsKeptAsABackup) {
  const ChangedLevel& row = GetParam();
  RunFolders folders = MakeRunFolders();
  WriteFixtures(folders.work, "100 vmr.lvl\n");
  const std::string level = folders.work + "/vmr.lvl";
  WriteFile(level, MakeLevelFile(100));
  const std::vector<std::uint8_t> other = OtherLevel();
  const ChildEnd end = RunWithChangeDuringSession(
      folders,
      [&] {
        if (row.inPlace) {
          struct stat before;
          ASSERT_EQ(stat(level.c_str(), &before), 0);
          int fd = open(level.c_str(), O_WRONLY);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
          const timespec times[2] = {before.st_atim, before.st_mtim};
          futimens(fd, times);
          close(fd);
        } else {
          WriteFile(folders.work + "/incoming.lvl", other);
          ASSERT_EQ(rename((folders.work + "/incoming.lvl").c_str(), level.c_str()), 0);
        }
      },
      row.bySignal);
  EXPECT_EQ(end.exitStatus, 0) << end.standardError;
  const std::string notice = "vmr.lvl was changed on disk during the session; that version is kept as vmr.lvl.bak.";
  EXPECT_NE(end.standardError.find((row.bySignal ? "" : "Quillmoor: ") + notice + "\n"), std::string::npos)
      << end.standardError;
  if (row.bySignal) {
    EXPECT_EQ(end.standardError.find("Quillmoor: " + notice), std::string::npos) << "a box for no one";
  }
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadFile(level + ".bak", bytes) && bytes == other) << "the other version is not kept whole";
  Level painted = ReadLevelBytes(MakeLevelFile(100), 100);
  painted.Set(4, 3, 1);
  EXPECT_TRUE(ReadFile(level, bytes) && bytes == LevelFileBytes(painted));
}

// A file put at the recovery copy's name during the session (not this
// session's copy) is moved aside as at start-up, said on standard error, and
// the copies go on: a crash after it still finds its copy in place.
TEST(FileAtTheCopysNameDuringTheSession, IsMovedAsideAndTheCopiesGoOn) {
  RunFolders folders = MakeRunFolders();
  WriteFixtures(folders.work, "100 vmr.lvl\n");
  WriteFile(folders.work + "/vmr.lvl", MakeLevelFile(100));
  setenv("QUILLMOOR_RECOVERY_DELAYS", "0 0", 1);
  const ChildEnd end = RunWithChangeDuringSession(
      folders,
      [&] {
        WriteTextFile(folders.work + "/incoming", "someone's own file\n");
        ASSERT_EQ(rename((folders.work + "/incoming").c_str(), (folders.work + "/.vmr.lvl.recovery").c_str()), 0);
      },
      false, "move 32 0\npress 0\nwait 1\nrelease 0\nwait 1\nawait vmr.lvl.recovered.lvl\nraise ABRT\nwait 1\n",
      "await .vmr.lvl.recovery\n");
  unsetenv("QUILLMOOR_RECOVERY_DELAYS");
  EXPECT_EQ(end.signal, SIGABRT) << end.standardError;
  EXPECT_EQ(end.standardError,
            "Quillmoor: a file was put at the recovery copy's name \".vmr.lvl.recovery\" during the session; it was "
            "moved to \"vmr.lvl.recovered.lvl\", and the recovery copies go on\n"
            "Quillmoor: the editor crashed (SIGABRT); the level was saved to \".vmr.lvl.recovery\", which the next "
            "start opens\n");
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadFile(folders.work + "/vmr.lvl.recovered.lvl", bytes) &&
              std::string(bytes.begin(), bytes.end()) == "someone's own file\n");
  Level painted = ReadLevelBytes(MakeLevelFile(100), 100);
  painted.Set(4, 3, 1);
  painted.Set(5, 3, 1);
  EXPECT_TRUE(ReadFile(folders.work + "/.vmr.lvl.recovery", bytes) && bytes == LevelFileBytes(painted))
      << "the copy does not hold both cells";
  EXPECT_TRUE(ReadFile(folders.work + "/vmr.lvl", bytes) && bytes == MakeLevelFile(100));
}

// ---- Folders changed during the session ----
//
// The folders are held from the start: a link made or changed meanwhile
// can't lead the save out, a folder renamed or moved is saved into where it
// now is (and the editor says where), and only a folder deleted sends the
// level to the user's rescues folder, which the next start there names.

struct ChangedFolder {
  std::string name{};
  std::string lengthText = "100 vmr.lvl\n";
  std::function<void(const RunFolders&)> make{};    // before the start
  std::function<void(const RunFolders&)> change{};  // during the session
  bool bySignal = false;
  int exitStatus = 0;
  std::string savedTo{};             // the file that must hold the painted level, from the root
  std::string copyAt{};              // or the recovery copy that must, from the root
  bool rescued = false;              // or a rescue in the user's rescues folder
  std::string message{};             // a line standard error must hold, "@" for the root
  std::vector<std::string> links{};  // links that must still be links, from the root
  std::string argument{};            // the level folder given, from the root, where the editor then starts
};

void PrintTo(const ChangedFolder& row, std::ostream* out) { *out << row.name; }

class ChangedFolderTest : public testing::TestWithParam<ChangedFolder> {};

std::vector<ChangedFolder> ChangedFolders() {
  const auto levels = [](const RunFolders& f) {
    fs::create_directory(f.work + "/levels");
    WriteFile(f.work + "/levels/v.lvl", MakeLevelFile(100));
  };
  const std::string moved = "The folder of \"sub/v.lvl\" was moved during the session: it is now \"@/work/moved\".";
  return {
      {.name = "LevelMadeALinkOut",
       .change =
           [](const RunFolders& f) {
             fs::remove(f.work + "/vmr.lvl");
             fs::create_symlink("../outside/v.lvl", f.work + "/vmr.lvl");
           },
       .exitStatus = 1,
       .copyAt = "work/.vmr.lvl.recovery",
       .message = "Quillmoor: Saving the level to \"vmr.lvl\" FAILED: vmr.lvl was made a symbolic link (to "
                  "\"../outside/v.lvl\") during the session, which the save does not follow. The level is in "
                  "\".vmr.lvl.recovery\" instead.",
       .links = {"work/vmr.lvl"}},
      {.name = "FolderLinkChangedToLeadOut",
       .lengthText = "100 sub/v.lvl\n",
       .make =
           [levels](const RunFolders& f) {
             levels(f);
             fs::create_symlink("levels", f.work + "/sub");
           },
       .change =
           [](const RunFolders& f) {
             fs::remove(f.work + "/sub");
             fs::create_symlink("../outside", f.work + "/sub");
           },
       .savedTo = "work/levels/v.lvl",
       .links = {"work/sub"}},
      {.name = "SubfolderRenamed",
       .lengthText = "100 sub/v.lvl\n",
       .make =
           [levels](const RunFolders& f) {
             levels(f);
             fs::rename(f.work + "/levels", f.work + "/sub");
           },
       .change = [](const RunFolders& f) { fs::rename(f.work + "/sub", f.work + "/moved"); },
       .savedTo = "work/moved/v.lvl",
       .message = "Quillmoor: " + moved},
      {.name = "SubfolderRenamedThenSigterm",
       .lengthText = "100 sub/v.lvl\n",
       .make =
           [levels](const RunFolders& f) {
             levels(f);
             fs::rename(f.work + "/levels", f.work + "/sub");
           },
       .change = [](const RunFolders& f) { fs::rename(f.work + "/sub", f.work + "/moved"); },
       .bySignal = true,
       .savedTo = "work/moved/v.lvl",
       .message = moved},
      {.name = "LevelFolderMovedElsewhere",
       .change = [](const RunFolders& f) { fs::rename(f.work, f.root + "/outside/work"); },
       .savedTo = "outside/work/vmr.lvl",
       .message = "Quillmoor: The folder of \"vmr.lvl\" was moved during the session: it is now "
                  "\"@/outside/work\"."},
      // Given on the command line, the folder is held as one the editor
      // was started in: the name it was given by leads nowhere afterwards.
      {.name = "LevelFolderGivenThenRenamed",
       .change = [](const RunFolders& f) { fs::rename(f.work, f.root + "/renamed"); },
       .savedTo = "renamed/vmr.lvl",
       .message = "Quillmoor: The folder of \"vmr.lvl\" was moved during the session: it is now \"@/renamed\".",
       .argument = "work"},
      {.name = "LevelFolderDeleted",
       .change = [](const RunFolders& f) { fs::remove_all(f.work); },
       .exitStatus = 1,
       .rescued = true,
       .message = "Quillmoor: Saving the level to \"vmr.lvl\" FAILED: its folder \"@/work\" was deleted during the "
                  "session. The level is in \"@/state/quillmoor/rescues/vmr.lvl.rescue-"},
      // The file at the end of the level's links may have a name of 240
      // bytes: its rescue's name, cut, still fits in a folder.
      {.name = "LevelWithALongNameFolderDeleted",
       .make =
           [](const RunFolders& f) {
             const std::string longName = std::string(236, 'l') + ".lvl";
             fs::rename(f.work + "/vmr.lvl", f.work + "/" + longName);
             fs::create_symlink(longName, f.work + "/vmr.lvl");
           },
       .change = [](const RunFolders& f) { fs::remove_all(f.work); },
       .exitStatus = 1,
       .rescued = true,
       .message = "The level is in \"@/state/quillmoor/rescues/" + std::string(200, 'l') + ".rescue-"},
  };
}

TEST_P(ChangedFolderTest, KeepsTheLevelInsideOrRescuesIt) {
  const ChangedFolder& row = GetParam();
  RunFolders folders = MakeRunFolders();
  // Canonical, as the editor names folders.
  folders.root = fs::canonical(folders.root).string();
  folders.work = folders.root + "/work";
  folders.temp = folders.root + "/tmp";
  folders.state = folders.root + "/state";
  const std::string outside = folders.root + "/outside";
  fs::create_directory(outside);
  WriteFile(outside + "/v.lvl", OtherLevel());
  WriteFixtures(folders.work, row.lengthText);
  WriteFile(folders.work + "/vmr.lvl", MakeLevelFile(100));
  if (row.make) row.make(folders);
  const std::map<std::string, std::string> before = Contents(outside);
  const ChildEnd end = RunWithChangeDuringSession(
      folders, [&] { row.change(folders); }, row.bySignal, "", "", row.argument);
  EXPECT_EQ(end.exitStatus, row.exitStatus) << end.standardError;
  std::string message = row.message;
  for (std::size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at)) {
    message.replace(at, 1, folders.root);
  }
  EXPECT_NE(end.standardError.find(message), std::string::npos) << end.standardError;

  Level painted = ReadLevelBytes(MakeLevelFile(100), 100);
  painted.Set(4, 3, 1);
  std::vector<std::uint8_t> bytes;
  if (!row.savedTo.empty()) {
    EXPECT_TRUE(ReadFile(folders.root + "/" + row.savedTo, bytes) && bytes == LevelFileBytes(painted))
        << row.savedTo << " does not hold the painted level";
  }
  if (!row.copyAt.empty()) {
    EXPECT_TRUE(ReadFile(folders.root + "/" + row.copyAt, bytes) && bytes == LevelFileBytes(painted))
        << row.copyAt << " does not hold the painted level";
  }
  for (const std::string& link : row.links) EXPECT_TRUE(fs::is_symlink(folders.root + "/" + link)) << link;
  if (row.name != "LevelFolderMovedElsewhere") {
    EXPECT_EQ(Contents(outside), before) << "a file outside the level folder changed";
  }
  EXPECT_TRUE(FolderNames(folders.temp).empty()) << "a file in TMPDIR";
  if (!row.rescued) {
    EXPECT_FALSE(fs::exists(folders.Rescues())) << "a rescue outside the level folder";
    return;
  }
  std::vector<std::string> rescues = FolderNames(folders.Rescues());
  ASSERT_EQ(rescues.size(), 2u) << "a rescue and its record";
  const std::string rescue = folders.Rescues() + "/" + rescues[0];
  EXPECT_TRUE(ReadFile(rescue, bytes) && bytes == LevelFileBytes(painted)) << "the rescue does not hold the level";
  EXPECT_EQ(rescues[1], rescues[0] + ".txt");

  // The folder made again (as a backup or a sync tool brings it back): its
  // next start names the rescue.
  fs::create_directory(folders.work);
  WriteFixtures(folders.work, row.lengthText);
  WriteFile(folders.work + "/vmr.lvl", MakeLevelFile(100));
  WriteTextFile(folders.root + "/next.txt", "wait 1\n");
  const ChildEnd next = RunEditorChild(folders, folders.root + "/next.txt");
  EXPECT_EQ(next.exitStatus, 0) << next.standardError;
  EXPECT_EQ(next.standardError,
            "Quillmoor: An earlier session could not keep the level \"vmr.lvl\" in this folder "
            "(the save failed: its folder \"" +
                folders.work + "\" was deleted during the session).\nThat level is in \"" + rescue +
                "\":\ncopy it over \"vmr.lvl\" to use it, and delete it there once you are done "
                "with it.\n");
}

INSTANTIATE_TEST_SUITE_P(Sessions, ChangedFolderTest, testing::ValuesIn(ChangedFolders()),
                         [](const testing::TestParamInfo<ChangedFolder>& info) { return info.param.name; });

// ---- Links swapped in while the editor runs ----
//
// A second process swaps a folder for a link that leads outside, and back,
// in a loop, while the editor starts, paints, copies and saves or crashes,
// run after run: a subfolder of the level folder (the level is in it), or
// the level folder's parent (the level is reached through it, by a link the
// user allows out). Whatever the moment of each swap, nothing outside
// changes, and each run either refuses to start (writing nothing), or keeps
// the level where it was at the start: saved there, or in the crash's copy.

struct Race {
  std::string name;
  bool parent;  // the level folder's parent swapped, else the subfolder
  bool crash;   // the run ends in a crash, else in a save
};

void PrintTo(const Race& row, std::ostream* out) { *out << row.name; }

class RaceTest : public testing::TestWithParam<Race> {};

// Swaps folder for a link to target and back until killed; between swaps
// the folder stays a while, so that starts get through too.
pid_t StartSwapping(const std::string& folder, const std::string& target) {
  const pid_t child = fork();
  if (child != 0) return child;
  const std::string held = folder + ".held";
  for (;;) {
    if (rename(folder.c_str(), held.c_str()) != 0) continue;
    if (symlink(target.c_str(), folder.c_str()) == 0) unlink(folder.c_str());
    rename(held.c_str(), folder.c_str());
    for (int i = 0; i < 1500; ++i) getppid();
  }
}

// Stops the swaps and puts the folder back.
void StopSwapping(pid_t swapper, const std::string& folder) {
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  struct stat info;
  if (lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) unlink(folder.c_str());
  rename((folder + ".held").c_str(), folder.c_str());
}

// The editor started in the folder open as fd, whatever its path is now.
pid_t StartEditorIn(int fd, const RunFolders& folders, const std::string& script, const std::string& errors) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (fchdir(fd) != 0) _exit(125);
  setenv("TMPDIR", folders.temp.c_str(), 1);
  setenv("XDG_STATE_HOME", folders.state.c_str(), 1);
  setenv("QUILLMOOR_SCRIPT", script.c_str(), 1);
  setenv("QUILLMOOR_RECOVERY_DELAYS", "0 0", 1);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  }
  int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int nothing = open("/dev/null", O_RDWR);
  if (error < 0 || nothing < 0) _exit(125);
  dup2(nothing, STDIN_FILENO);
  dup2(nothing, STDOUT_FILENO);
  dup2(error, STDERR_FILENO);
  execl(QUILLMOOR_EDITOR_PATH, QUILLMOOR_EDITOR_PATH, static_cast<char*>(nullptr));
  _exit(127);
}

TEST_P(RaceTest, NothingOutsideChanges) {
  const Race& row = GetParam();
  RunFolders folders = MakeRunFolders();
  // The level folder is parent/work; outside holds a twin of what a swap
  // puts in the way, with other bytes.
  const std::string parent = folders.root + "/parent";
  const std::string work = parent + "/work";
  const std::string outside = folders.root + "/outside";
  fs::create_directories(work);
  fs::create_directories(outside + "/parent/work/sub");
  fs::create_directories(outside + "/parent/shared");
  WriteFile(outside + "/parent/work/sub/v.lvl", OtherLevel());
  WriteFile(outside + "/parent/shared/v.lvl", OtherLevel());
  std::string level, swapped, target;
  if (row.parent) {
    WriteFixtures(work, "100 v.lvl\n");
    fs::create_directory(parent + "/shared");
    fs::create_symlink("../shared/v.lvl", work + "/v.lvl");
    level = parent + "/shared/v.lvl";
    swapped = parent;
    target = "outside/parent";
    setenv("QUILLMOOR_ALLOW_LINKS_OUT", "1", 1);
  } else {
    WriteFixtures(work, "100 sub/v.lvl\n");
    fs::create_directory(work + "/sub");
    level = work + "/sub/v.lvl";
    swapped = work + "/sub";
    target = "../../outside/parent/work/sub";
  }
  const std::string copy = fs::path(level).parent_path().string() + "/.v.lvl.recovery";
  const int workFd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(workFd, 0);
  const std::string script = folders.root + "/script.txt";
  WriteTextFile(script,
                "move 100 60\npress 0\nwait 1\nrelease 0\nwait 1\nmove 32 0\npress 0\nwait 1\nrelease 0\n"
                "wait 20\n" +
                    std::string(row.crash ? "raise SEGV\nwait 1\n" : "key escape\n"));
  Level painted = ReadLevelBytes(MakeLevelFile(100), 100);
  painted.Set(4, 3, 1);
  painted.Set(5, 3, 1);
  const std::map<std::string, std::string> before = Contents(outside);
  int refused = 0, kept = 0;
  constexpr int kRuns = 20;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WriteFile(level, MakeLevelFile(100));
    fs::remove(copy);
    const std::string errors = folders.root + "/stderr.txt";
    const pid_t swapper = StartSwapping(swapped, target);
    const ChildEnd end = AwaitEditorChild(StartEditorIn(workFd, folders, script, errors), errors);
    StopSwapping(swapper, swapped);
    ASSERT_EQ(Contents(outside), before) << "a file outside changed: " << end.standardError;
    ASSERT_TRUE(FolderNames(folders.temp).empty()) << end.standardError;
    ASSERT_FALSE(fs::exists(folders.Rescues())) << end.standardError;
    std::vector<std::uint8_t> bytes;
    if (end.exitStatus == 1 && end.standardError.find(" FAILED\n") != std::string::npos &&
        end.standardError.find("Saving the level") == std::string::npos) {
      ++refused;
      EXPECT_TRUE(ReadFile(level, bytes) && bytes == MakeLevelFile(100)) << end.standardError;
      EXPECT_FALSE(fs::exists(copy)) << end.standardError;
      continue;
    }
    ++kept;
    if (row.crash) {
      EXPECT_TRUE(end.signal == SIGSEGV || (SanitizedBuild() && end.exitStatus == 1)) << end.standardError;
      EXPECT_TRUE(ReadFile(copy, bytes) && bytes == LevelFileBytes(painted)) << end.standardError;
      EXPECT_TRUE(ReadFile(level, bytes) && bytes == MakeLevelFile(100)) << end.standardError;
    } else {
      EXPECT_EQ(end.exitStatus, 0) << end.standardError;
      EXPECT_TRUE(ReadFile(level, bytes) && bytes == LevelFileBytes(painted)) << end.standardError;
    }
  }
  close(workFd);
  unsetenv("QUILLMOOR_ALLOW_LINKS_OUT");
  RecordProperty("runs_refused", std::to_string(refused));
  RecordProperty("runs_kept", std::to_string(kept));
  if (!HasFailure()) fs::remove_all(folders.root);
}

INSTANTIATE_TEST_SUITE_P(Swaps, RaceTest,
                         testing::Values(Race{"SubfolderWhileSaving", false, false},
                                         Race{"SubfolderWhileCrashing", false, true},
                                         Race{"ParentWhileSaving", true, false},
                                         Race{"ParentWhileCrashing", true, true}),
                         [](const testing::TestParamInfo<Race>& info) { return info.param.name; });

// Opening a device node can act on the device (a tape rewinds, a watchdog
// starts): one under any name the editor reads is refused unopened.
class DeviceNodeTest : public testing::TestWithParam<std::string> {};

TEST_P(DeviceNodeTest, IsNeverOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root (mknod)";
  if (!TracingAvailable()) GTEST_SKIP() << "no strace: the opens are not seen";
  const std::string& name = GetParam();
  RunFolders folders = MakeRunFolders();
  WriteFixtures(folders.work, "100 vmr.lvl\n");
  fs::remove(folders.work + "/" + name);
  ASSERT_EQ(mknod((folders.work + "/" + name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  WriteTextFile(folders.root + "/script.txt", kPaintAndClose);
  const std::string trace = folders.root + "/trace.txt";
  RunEditor(folders.work, folders.root + "/script.txt", folders.temp, folders.root, trace);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFile(trace, bytes));
  for (const std::string& line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
    if (line.find("\"" + name + "\"") != std::string::npos) {
      EXPECT_NE(line.find(" = -1"), std::string::npos) << "opened: " << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNodeTest,
                         testing::Values("length.txt", "EX.BMP", "EDIT.BMP", "vmr.lvl", ".vmr.lvl.lock"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Sessions, ChangedLevelTest,
                         testing::Values(ChangedLevel{"RenamedOver"}, ChangedLevel{"RewrittenInPlace", true},
                                         ChangedLevel{"RenamedOverThenSigterm", false, true}),
                         [](const testing::TestParamInfo<ChangedLevel>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
