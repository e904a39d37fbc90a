// Level folders as an archive from someone else may unpack them: links out
// of the folder, links to the kit's files, FIFOs and device nodes, a
// read-only level. The editor must refuse them at once, writing nothing
// anywhere; links that stay inside work as before. Also a level that is
// replaced on disk while the editor runs: the save keeps that version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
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
                                    const std::string& then = "") {
  const std::string proceed = folders.root + "/proceed.fifo";
  EXPECT_EQ(mkfifo(proceed.c_str(), 0644), 0);
  const std::string script = folders.root + "/script.txt";
  WriteTextFile(script, "move 100 60\npress 0\nwait 1\nrelease 0\nwait 1\ndump " + folders.root + "/ready\ndump " +
                            proceed + "\n" + then + (bySignal ? "raise TERM\nwait 1\n" : "key escape\n"));
  const std::string errors = folders.root + "/stderr.txt";
  const pid_t child = StartEditorChild(folders, script, errors);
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

// Files change during a session: the save checks the links again, and a
// level whose file now leads out goes to its recovery copy, in the level
// folder, instead.
TEST(LinkMadeDuringTheSession, SendsTheLevelToARescueFile) {
  RunFolders folders = MakeRunFolders();
  WriteFixtures(folders.work, "100 vmr.lvl\n");
  WriteFile(folders.work + "/vmr.lvl", MakeLevelFile(100));
  const std::string outside = folders.root + "/outside.txt";
  WriteTextFile(outside, "someone's own file\n");
  const ChildEnd end = RunWithChangeDuringSession(
      folders,
      [&] {
        fs::remove(folders.work + "/vmr.lvl");
        fs::create_symlink("../outside.txt", folders.work + "/vmr.lvl");
      },
      false);
  EXPECT_EQ(end.exitStatus, 1) << end.standardError;
  EXPECT_NE(end.standardError.find("Quillmoor: Saving the level to \"vmr.lvl\" FAILED: vmr.lvl leads out of the level "
                                   "folder, to \"" +
                                   fs::canonical(outside).string() +
                                   "\". The level is in \".vmr.lvl.recovery\" "
                                   "instead."),
            std::string::npos)
      << end.standardError;
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadFile(outside, bytes) && std::string(bytes.begin(), bytes.end()) == "someone's own file\n");
  Level painted = ReadLevelBytes(MakeLevelFile(100), 100);
  painted.Set(4, 3, 1);
  EXPECT_TRUE(ReadFile(folders.work + "/.vmr.lvl.recovery", bytes) && bytes == LevelFileBytes(painted))
      << "the recovery copy does not hold the level";
  EXPECT_TRUE(FolderNames(folders.temp).empty());
}

// The recovery copy is written while the session runs: a folder link on
// the way to the level that is changed to lead out must not take it along.
TEST(FolderLinkChangedDuringTheSession, KeepsTheRecoveryCopyInside) {
  RunFolders folders = MakeRunFolders();
  WriteFixtures(folders.work, "100 sub/v.lvl\n");
  fs::create_directory(folders.work + "/levels");
  WriteFile(folders.work + "/levels/v.lvl", MakeLevelFile(100));
  fs::create_symlink("levels", folders.work + "/sub");
  const std::string outside = folders.root + "/outside";
  fs::create_directory(outside);
  WriteFile(outside + "/v.lvl", OtherLevel());
  // Long enough for the first copy, written 2 s after the first change.
  const ChildEnd end = RunWithChangeDuringSession(
      folders,
      [&] {
        fs::remove(folders.work + "/sub");
        fs::create_symlink("../outside", folders.work + "/sub");
      },
      false, "sleep 2500\nwait 1\n");
  EXPECT_EQ(end.exitStatus, 1) << end.standardError;
  EXPECT_NE(end.standardError.find("FAILED: sub leads out of the level folder"), std::string::npos)
      << end.standardError;
  EXPECT_EQ(FolderNames(outside), std::vector<std::string>{"v.lvl"}) << "a file was written outside the level folder";
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadFile(outside + "/v.lvl", bytes) && bytes == OtherLevel()) << "the level outside changed";
  EXPECT_TRUE(fs::exists(folders.work + "/levels/.v.lvl.recovery")) << "the recovery copy is not beside the level";
}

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
