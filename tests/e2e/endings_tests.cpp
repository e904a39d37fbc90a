// How a session can end, and that every ending keeps the level: the close
// signals, a lost display, each fatal signal. Each row runs the shipped editor
// on its scripted backend in a fresh folder, as a child of its own, so the
// test sees the terminating signal; core files are off for the child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/endings_run.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Paints view cell (4, 3) with tile 1.
const std::string kPaint = "move 100 60\npress 0\nwait 1\nrelease 0\nwait 1\n";
// After kPaint: selects tile 123, then opens the picker again with the
// cursor on the box.
const std::string kPickerOpenAfterPicking123 =
    "move 470 -100\nclick 0\nwait 1\nmove -520 190\nwait 1\nclick 0\nwait 1\nwait 1\nwait 1\n"
    "move 520 -190\nclick 0\nwait 1\n";

// Where the painted level must be at the end: in the level file, in a
// rescue file in TMPDIR, or in the recovery copy beside the level file (the
// level file then as it was).
enum class Keeps { Level, RescueFile, RecoveryCopy };

// A `dump` of the editor's frame and what it must show.
struct Picture {
  std::string file{};
  EditorView view{};
  std::vector<Cell> edits{};
};

struct Ending {
  std::string name{};
  std::string script{};  // "@" stands for the row's output folder
  std::string lengthText = "100 vmr.lvl\n";
  Keeps keeps = Keeps::Level;
  int exitStatus = 0;
  int signal = 0;                    // the terminating signal; 0: the editor exits
  std::vector<std::string> lines{};  // standard error, "@" for TMPDIR's rescue file
  std::vector<Cell> edits = {{4, 3, 1}};
  std::vector<Picture> shots{};
  bool sanitizerReport = false;                              // a sanitizer's handler reports the crash and exits
  std::vector<std::pair<std::string, std::string>> files{};  // more files in the level folder: name, bytes
  int sendSignal = 0;                                        // sent from outside once the script has dumped @ready
  std::vector<int> ignoredSignals{};                         // ignored from the start, as under nohup
};

void PrintTo(const Ending& row, std::ostream* out) { *out << row.name; }

// The sanitizers' own handler reports these and exits with status 1.
bool SanitizerReports(int signal) {
  return SanitizedBuild() && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE);
}

// Every signal whose default action ends a process (signal(7)) but SIGKILL
// and SIGPIPE, as the editor takes it: close requests, then crashes.
struct SignalRow {
  std::string name;  // as `raise` and `kill -l` name it
  int number;
};

std::vector<SignalRow> CloseSignals() {
  std::vector<SignalRow> rows = {
      {"HUP", SIGHUP},   {"INT", SIGINT},       {"TERM", SIGTERM},     {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
      {"ALRM", SIGALRM}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},     {"IO", SIGIO},     {"PWR", SIGPWR},
      {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ},     {"STKFLT", SIGSTKFLT},
  };
  const int first = SIGRTMIN, last = SIGRTMAX;
  for (int number = first; number <= last; ++number) {
    const int middle = (last - first) / 2;
    std::string name =
        number - first <= middle ? "RTMIN+" + std::to_string(number - first) : "RTMAX-" + std::to_string(last - number);
    if (number == first) name = "RTMIN";
    if (number == last) name = "RTMAX";
    rows.push_back({name, number});
  }
  return rows;
}

const SignalRow kCrashSignals[] = {
    {"SEGV", SIGSEGV}, {"BUS", SIGBUS},   {"FPE", SIGFPE},   {"ILL", SIGILL},
    {"ABRT", SIGABRT}, {"QUIT", SIGQUIT}, {"TRAP", SIGTRAP}, {"SYS", SIGSYS},
};

// A test's name from a signal's: RTMIN+2 gives RTMINPlus2.
std::string RowName(const std::string& signal) {
  std::string name;
  for (char c : signal) name += c == '+' ? "Plus" : c == '-' ? "Minus" : std::string(1, c);
  return name;
}

// Paints, then waits for a signal from outside: a close request ends the sleep.
const std::string kPaintThenWait = kPaint + "dump @ready\nsleep 1000000\nwait 1\ndump @late\n";

std::vector<Ending> Endings() {
  std::vector<Ending> rows = {
      {.name = "HangUpSaves", .script = kPaint + "raise HUP\nwait 1\ndump @late\n"},
      {.name = "TerminateSaves", .script = kPaint + "raise TERM\nwait 1\ndump @late\n"},
      {.name = "InterruptSaves", .script = kPaint + "raise INT\nwait 1\ndump @late\n"},
      // An editor without the focus sleeps until a message comes; a signal must wake it.
      {.name = "HangUpWhileInactiveSaves", .script = kPaint + "deactivate\nwait 1\nraise HUP\nwait 1\ndump @late\n"},
      {.name = "BrokenPipeIsIgnored",
       .script = kPaint + "raise PIPE\nwait 1\ndump @after\n",
       .shots = {{"after", {150, 110, 0, 1}, {{4, 3, 1}}}}},
      {.name = "HangUpInThePickerKeepsTheTile",
       .script = kPaint + kPickerOpenAfterPicking123 + "raise HUP\nwait 1\ndump @e\nwait 1\ndump @late\n",
       .shots = {{"e", {620, 10, 0, 123}, {{4, 3, 1}}}}},
      {.name = "LostDisplaySaves",
       .script = kPaint + "drop-display\nwait 1\ndump @late\n",
       .exitStatus = 1,
       .lines = {"Quillmoor: the display was lost; the level was saved to \"vmr.lvl\""}},
      {.name = "LostDisplayInThePickerSaves",
       .script = kPaint + kPickerOpenAfterPicking123 + "drop-display\nwait 1\ndump @late\n",
       .exitStatus = 1,
       .lines = {"Quillmoor: the display was lost; the level was saved to \"vmr.lvl\""}},
  };
  // The save fails: x.lvl is no level (2000 zero bytes, read as an empty
  // level), so it must be kept, and every backup name is taken. The level
  // goes to the recovery copy beside it.
  Ending failingSave{.name = "LostDisplayFailingSaveRescues",
                     .script = kPaint + "drop-display\n",
                     .lengthText = "100 x.lvl\n",
                     .keeps = Keeps::RecoveryCopy,
                     .exitStatus = 1,
                     .lines = {"Quillmoor: x.lvl is not a level of at most 100 columns (it has 2000 bytes); no backup "
                               "name is free, so the save will go to a rescue file",
                               "Quillmoor: the display was lost; the level was saved to \".x.lvl.recovery\""},
                     .files = {{"x.lvl", std::string(2000, '\0')}}};
  for (int n = 0; n <= 99; ++n) {
    failingSave.files.push_back({n == 0 ? "x.lvl.bak" : "x.lvl." + std::to_string(n) + ".bak", ""});
  }
  rows.push_back(failingSave);
  // Each close request, raised by the frame thread and sent from outside
  // while the editor sleeps (its helper thread must not take it).
  for (const SignalRow& signal : CloseSignals()) {
    if (signal.number != SIGHUP && signal.number != SIGTERM && signal.number != SIGINT) {
      rows.push_back({.name = "Raised" + RowName(signal.name) + "Saves",
                      .script = kPaint + "raise " + signal.name + "\nwait 1\ndump @late\n"});
    }
    rows.push_back(
        {.name = "Sent" + RowName(signal.name) + "Saves", .script = kPaintThenWait, .sendSignal = signal.number});
  }
  // What the editor was started ignoring stays ignored; it runs on and saves
  // when closed.
  rows.push_back({.name = "SignalsIgnoredFromTheStartStayIgnored",
                  .script = kPaint + "raise HUP\nraise USR1\nraise RTMIN\nraise QUIT\nwait 1\ndump @after\nclose\n",
                  .shots = {{"after", {150, 110, 0, 1}, {{4, 3, 1}}}},
                  .ignoredSignals = {SIGHUP, SIGUSR1, SIGRTMIN, SIGQUIT}});
  const struct {
    const char* name;
    const char* script;
    int signal;
    const char* signalName;
  } fatal[] = {
      {"SegmentationFaultRescues", "raise SEGV\n", SIGSEGV, "SIGSEGV"},
      {"BusErrorRescues", "raise BUS\n", SIGBUS, "SIGBUS"},
      {"ArithmeticErrorRescues", "raise FPE\n", SIGFPE, "SIGFPE"},
      {"IllegalInstructionRescues", "raise ILL\n", SIGILL, "SIGILL"},
      {"AbortRescues", "raise ABRT\n", SIGABRT, "SIGABRT"},
      {"QuitRescues", "raise QUIT\n", SIGQUIT, "SIGQUIT"},
      {"TraceTrapRescues", "raise TRAP\n", SIGTRAP, "SIGTRAP"},
      {"BadSystemCallRescues", "raise SYS\n", SIGSYS, "SIGSYS"},
      {"StackOverflowRescues", "overflow-stack\n", SIGSEGV, "SIGSEGV"},
  };
  // A crash writes the whole level to the recovery copy, which the next
  // start opens (tests/faults has the crashes that can't write it there).
  for (const auto& crash : fatal) {
    const bool reported = SanitizerReports(crash.signal);
    rows.push_back({.name = crash.name,
                    .script = kPaint + crash.script + "wait 1\ndump @late\n",
                    .keeps = Keeps::RecoveryCopy,
                    .exitStatus = reported ? 1 : -1,
                    .signal = reported ? 0 : crash.signal,
                    .lines = {std::string("Quillmoor: the editor crashed (") + crash.signalName +
                              "); the level was saved to \".vmr.lvl.recovery\", which the next start opens"},
                    .sanitizerReport = reported});
  }
  for (const SignalRow& signal : kCrashSignals) {
    const bool reported = SanitizerReports(signal.number);
    rows.push_back({.name = "Sent" + RowName(signal.name) + "Rescues",
                    .script = kPaintThenWait,
                    .keeps = Keeps::RecoveryCopy,
                    .exitStatus = reported ? 1 : -1,
                    .signal = reported ? 0 : signal.number,
                    .lines = {"Quillmoor: the editor crashed (SIG" + signal.name +
                              "); the level was saved to \".vmr.lvl.recovery\", which the next start opens"},
                    .sanitizerReport = reported,
                    .sendSignal = signal.number});
  }
  return rows;
}

bool AwaitFile(const std::string& path, pid_t alive) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline || waitpid(alive, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class EndingTable : public testing::TestWithParam<Ending> {
 protected:
  void SetUp() override { folders = MakeRunFolders(); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folders.root);
  }
  RunFolders folders;
};

TEST_P(EndingTable, Run) {
  const Ending& row = GetParam();
  const std::string levelName = row.lengthText.substr(4, row.lengthText.size() - 5);
  WriteFixtures(folders.work, row.lengthText);
  const std::vector<std::uint8_t> original = MakeLevelFile(100);
  WriteFile(folders.work + "/vmr.lvl", original);
  for (const auto& [name, bytes] : row.files) WriteTextFile(folders.work + "/" + name, bytes);
  std::string script = row.script;
  for (std::size_t at = script.find('@'); at != std::string::npos; at = script.find('@', at)) {
    script.replace(at, 1, folders.root + "/");
  }
  WriteTextFile(folders.root + "/script.txt", script);

  const std::string errorPath = folders.root + "/stderr.txt";
  const pid_t child = StartEditorChild(folders, folders.root + "/script.txt", errorPath, row.ignoredSignals);
  if (row.sendSignal != 0) {
    if (!AwaitFile(folders.root + "/ready", child)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "the editor did not come up";
    }
    kill(child, row.sendSignal);
  }
  const ChildEnd end = AwaitEditorChild(child, errorPath);
  SCOPED_TRACE("standard error:\n" + end.standardError);
  EXPECT_EQ(end.exitStatus, row.exitStatus);
  EXPECT_EQ(end.signal, row.signal) << "terminating signal";

  const Level loaded = levelName == "vmr.lvl" ? ReadLevelBytes(original, 100) : ReadLevelBytes({}, 100);
  Level level = loaded;
  for (const Cell& cell : row.edits) level.Set(cell.column, cell.row, cell.value);
  const std::vector<std::uint8_t> expected = LevelFileBytes(level);

  const std::vector<std::string> tempFiles = FolderNames(folders.temp);
  std::string rescueFile;
  if (row.keeps == Keeps::RescueFile) {
    ASSERT_EQ(tempFiles.size(), 1u) << "expected one rescue file in TMPDIR";
    rescueFile = folders.temp + "/" + tempFiles[0];
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(rescueFile, bytes));
    EXPECT_TRUE(bytes == expected) << "the rescue file does not hold the painted level";
  } else {
    EXPECT_TRUE(tempFiles.empty()) << "unexpected file in TMPDIR: " << tempFiles[0];
  }

  const std::string copyName = "." + levelName + ".recovery";
  if (row.keeps == Keeps::RecoveryCopy) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadFile(folders.work + "/" + copyName, bytes) && bytes == expected)
        << "the recovery copy does not hold the painted level";
  }

  // The level file is the painted level, or, when the level went elsewhere,
  // exactly the old one: never a torn file.
  std::vector<std::uint8_t> onDisk;
  ASSERT_TRUE(ReadFile(folders.work + "/vmr.lvl", onDisk));
  if (row.keeps == Keeps::Level && levelName == "vmr.lvl") {
    EXPECT_TRUE(onDisk == expected) << "vmr.lvl does not hold the painted level";
  } else {
    EXPECT_TRUE(onDisk == original) << "vmr.lvl was changed";
  }
  std::set<std::string> allowed = {"EX.BMP", "EDIT.BMP", "length.txt", "vmr.lvl", ".vmr.lvl.lock", ".x.lvl.lock"};
  if (row.keeps == Keeps::RecoveryCopy) allowed.insert(copyName);
  // A failed save (not a crash) says why beside the copy.
  if (row.keeps == Keeps::RecoveryCopy && row.signal == 0 && !row.sanitizerReport) {
    allowed.insert("." + levelName + ".failed-save");
  }
  for (const auto& [name, bytes] : row.files) {
    allowed.insert(name);
    std::vector<std::uint8_t> kept;
    EXPECT_TRUE(ReadFile(folders.work + "/" + name, kept) &&
                kept == std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
        << name << " was changed";
  }
  for (const std::string& name : FolderNames(folders.work)) {
    EXPECT_TRUE(allowed.count(name)) << "unexpected file " << name;
  }

  // The editor's own lines; a sanitizer's report comes on top of them.
  const bool sanitizerReport = row.sanitizerReport && SanitizedBuild();
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(end.standardError)) {
    if (!line.empty() && (!sanitizerReport || line.starts_with("Quillmoor: "))) lines.push_back(line);
  }
  std::vector<std::string> expectedLines = row.lines;
  for (std::string& line : expectedLines) {
    if (std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, rescueFile);
  }
  EXPECT_EQ(lines, expectedLines) << "standard error";

  for (const Picture& shot : row.shots) {
    Frame frame;
    const std::string problem = ReadDump(folders.root + "/" + shot.file, frame);
    ASSERT_EQ(problem, "") << shot.file;
    Level shown = loaded;
    for (const Cell& cell : shot.edits) shown.Set(cell.column, cell.row, cell.value);
    EXPECT_EQ(CompareImages(ExpectedEditorFrame(MakeTileSheet(), MakeEditorImages(), shown, shot.view), frame.image),
              "")
        << shot.file;
  }
  EXPECT_FALSE(fs::exists(folders.root + "/late")) << "the editor ran on past its end";
}

// A second editor on the same level, by the same name or through a link
// from another folder, is refused while the first one runs, and writes
// nothing; once the first is killed, the next one starts.
struct SecondEditor {
  std::string name;
  bool throughLink;
};

void PrintTo(const SecondEditor& row, std::ostream* out) { *out << row.name; }

class SecondEditorTest : public testing::TestWithParam<SecondEditor> {
 protected:
  void SetUp() override { folders = MakeRunFolders(); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folders.root);
  }
  RunFolders folders;
};

TEST_P(SecondEditorTest, IsRefused) {
  const SecondEditor& row = GetParam();
  WriteFixtures(folders.work, "100 vmr.lvl\n");
  const std::vector<std::uint8_t> original = MakeLevelFile(100);
  WriteFile(folders.work + "/vmr.lvl", original);
  WriteTextFile(folders.root + "/first.txt", kPaint + "dump " + folders.root + "/ready\nsleep 60000\n");
  WriteTextFile(folders.root + "/second.txt", kPaint);
  const std::string firstErrors = folders.root + "/first-stderr.txt";
  const pid_t first = StartEditorChild(folders, folders.root + "/first.txt", firstErrors);
  if (!AwaitFile(folders.root + "/ready", first)) {
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    FAIL() << "the first editor did not come up";
  }

  RunFolders other = folders;
  if (row.throughLink) {
    other.work = folders.root + "/other";
    other.temp = folders.root + "/other-tmp";
    fs::create_directory(other.work);
    fs::create_directory(other.temp);
    WriteFixtures(other.work, "100 vmr.lvl\n");
    fs::create_symlink("../work/vmr.lvl", other.work + "/vmr.lvl");
    // The link leads out of its folder: the user's own, so allowed.
    setenv("QUILLMOOR_ALLOW_LINKS_OUT", "1", 1);
  }
  const std::vector<std::string> before = FolderNames(other.work);
  const ChildEnd second = AwaitEditorChild(StartEditorChild(other, folders.root + "/second.txt", folders.root + "/e2"),
                                           folders.root + "/e2");
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.standardError, "Quillmoor: vmr.lvl is open in another editor FAILED\n");
  EXPECT_EQ(FolderNames(other.work), before) << "the refused editor wrote into its folder";
  EXPECT_TRUE(FolderNames(other.temp).empty()) << "the refused editor wrote into TMPDIR";
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadFile(folders.work + "/vmr.lvl", bytes) && bytes == original) << "vmr.lvl was changed";

  kill(first, SIGKILL);
  const ChildEnd killed = AwaitEditorChild(first, firstErrors);
  EXPECT_EQ(killed.signal, SIGKILL);

  // The kernel dropped the dead editor's lock: the next one starts and saves.
  const ChildEnd next = AwaitEditorChild(StartEditorChild(other, folders.root + "/second.txt", folders.root + "/e3"),
                                         folders.root + "/e3");
  EXPECT_EQ(next.exitStatus, 0) << next.standardError;
  EXPECT_EQ(next.standardError.find("open in another editor"), std::string::npos) << next.standardError;
  Level level = ReadLevelBytes(original, 100);
  level.Set(4, 3, 1);
  EXPECT_TRUE(ReadFile(folders.work + "/vmr.lvl", bytes) && bytes == LevelFileBytes(level))
      << "vmr.lvl does not hold the painted level";
  unsetenv("QUILLMOOR_ALLOW_LINKS_OUT");
}

INSTANTIATE_TEST_SUITE_P(Lock, SecondEditorTest,
                         testing::Values(SecondEditor{"SameName", false}, SecondEditor{"ThroughALink", true}),
                         [](const testing::TestParamInfo<SecondEditor>& info) { return info.param.name; });

const std::string kOpenedNotice =
    "The editor did not end normally last time: the recovery copy \".vmr.lvl.recovery\" differs from \"vmr.lvl\" and "
    "is opened instead. \"vmr.lvl\" is kept as a backup when the level is saved.";

// The recovery copy's delays for these runs: the first copy at once, no
// second within the hour; so a test waits for the copy's file (the script's
// await) and never for its time.
constexpr char kCopyAtOnce[] = "0 3600000";
constexpr char kNoCopy[] = "3600000 3600000";
constexpr char kAwaitCopy[] = "await .vmr.lvl.recovery\n";

class RecoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("QUILLMOOR_RECOVERY_DELAYS", kCopyAtOnce, 1);
    folders = MakeRunFolders();
    WriteFixtures(folders.work, "100 vmr.lvl\n");
    original = MakeLevelFile(100);
    WriteFile(folders.work + "/vmr.lvl", original);
    Level level = ReadLevelBytes(original, 100);
    level.Set(4, 3, 1);
    painted = LevelFileBytes(level);
  }
  void TearDown() override {
    unsetenv("QUILLMOOR_RECOVERY_DELAYS");
    if (!HasFailure()) fs::remove_all(folders.root);
  }
  ChildEnd Run(const std::string& script) {
    WriteTextFile(folders.root + "/script.txt", script);
    return RunEditorChild(folders, folders.root + "/script.txt");
  }
  std::vector<std::uint8_t> Bytes(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    ReadFile(folders.work + "/" + name, bytes);
    return bytes;
  }
  RunFolders folders;
  std::vector<std::uint8_t> original, painted;
};

// The copy is written by the helper thread, never by the frame thread, which
// fsyncs nothing until the exit save; after that save no copy is left.
TEST_F(RecoveryTest, HelperWritesItAndTheSaveRemovesIt) {
  const bool traced = TracingAvailable();
  const std::string trace = folders.root + "/trace.txt";
  std::string script = kPaint + kAwaitCopy + "wait 1\ndump " + folders.root + "/copied\n";
  WriteTextFile(folders.root + "/script.txt", script);
  ChildEnd end;
  if (traced) {
    // strace's own child is the editor, so the editor's main thread is the
    // first process id in the trace.
    const std::string command =
        "cd '" + folders.work + "' && TMPDIR='" + folders.temp + "' QUILLMOOR_SCRIPT='" + folders.root +
        "/script.txt' strace -f -qq -y -e trace=fsync,fdatasync,rename,renameat,renameat2,openat " + "-o '" + trace +
        "' '" QUILLMOOR_EDITOR_PATH "' 2>'" + folders.root + "/stderr.txt'";
    end.exitStatus = WEXITSTATUS(std::system(command.c_str()));
  } else {
    end = RunEditorChild(folders, folders.root + "/script.txt");
  }
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(Bytes("vmr.lvl"), painted);
  EXPECT_FALSE(fs::exists(folders.work + "/.vmr.lvl.recovery")) << "a recovery copy was left after the save";
  EXPECT_EQ(FolderNames(folders.work),
            (std::vector<std::string>{".vmr.lvl.lock", "EDIT.BMP", "EX.BMP", "length.txt", "vmr.lvl"}));
  if (!traced) GTEST_SKIP() << "no strace: the threads are not looked at";

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadFile(trace, bytes));
  std::string mainThread;
  bool exitSaveBegun = false;
  int helperFsyncs = 0, helperRenames = 0;
  for (const std::string& line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
    const std::string thread = line.substr(0, line.find(' '));
    if (mainThread.empty()) mainThread = thread;
    const bool main = thread == mainThread;
    // The exit begins with its record beside the copy, with the copy
    // brought up to date, or with the save.
    if (main && line.find("openat(") != std::string::npos &&
        (line.find(".quillmoor-save-") != std::string::npos || line.find(".vmr.lvl.recovery-") != std::string::npos ||
         line.find(".vmr.lvl.exit-save-") != std::string::npos)) {
      exitSaveBegun = true;
    }
    if (line.find("fsync(") != std::string::npos) {
      EXPECT_TRUE(!main || exitSaveBegun) << "the frame thread fsyncs before the exit save: " << line;
      if (!main && line.find(".vmr.lvl.recovery-") != std::string::npos) ++helperFsyncs;
    }
    if (line.find("rename") != std::string::npos && line.find("\".vmr.lvl.recovery\")") != std::string::npos) {
      EXPECT_FALSE(main) << "the frame thread renames the copy: " << line;
      ++helperRenames;
    }
  }
  EXPECT_TRUE(exitSaveBegun);
  EXPECT_EQ(helperFsyncs, 1) << "one copy, fsynced by the helper";
  EXPECT_EQ(helperRenames, 1);
}

// When copies are written, seen through a kill -9: none before the first
// delay, and no second one within the interval after the first (the copy
// still holds the first cell only).
struct CopyTiming {
  std::string name;
  std::string delays;
  std::string script;
  bool copied;  // the copy holds cell (4, 3) painted with tile 1, and nothing more
};

void PrintTo(const CopyTiming& row, std::ostream* out) { *out << row.name; }

class CopyTimingTest : public RecoveryTest, public testing::WithParamInterface<CopyTiming> {};

TEST_P(CopyTimingTest, KilledThen) {
  const CopyTiming& row = GetParam();
  setenv("QUILLMOOR_RECOVERY_DELAYS", row.delays.c_str(), 1);
  const ChildEnd killed = Run(row.script + "wait 1\nraise KILL\n");
  EXPECT_EQ(killed.signal, SIGKILL) << killed.standardError;
  EXPECT_EQ(Bytes("vmr.lvl"), original) << "the level file was written";
  if (row.copied) {
    EXPECT_EQ(Bytes(".vmr.lvl.recovery"), painted) << "the copy is not the one of the first change";
  } else {
    EXPECT_FALSE(fs::exists(folders.work + "/.vmr.lvl.recovery")) << "a copy was written";
  }
  std::vector<std::string> names = {".vmr.lvl.lock", "EDIT.BMP", "EX.BMP", "length.txt", "vmr.lvl"};
  if (row.copied) names.insert(names.begin() + 1, ".vmr.lvl.recovery");
  EXPECT_EQ(FolderNames(folders.work), names);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, CopyTimingTest,
    testing::Values(CopyTiming{"NoneBeforeTheFirstDelay", kNoCopy, kPaint, false},
                    CopyTiming{"NoSecondWithinTheInterval", kCopyAtOnce,
                               kPaint + kAwaitCopy + "wait 1\nmove 32 0\npress 0\nwait 1\nrelease 0\nwait 1\n", true}),
    [](const testing::TestParamInfo<CopyTiming>& info) { return info.param.name; });

// At exit the copy is brought up to date before the save, but only when the
// cells differ from what it (or the level file) holds: cells painted and
// erased again write no copy. Seen in the calls that make its temporary file.
TEST_F(RecoveryTest, ExitWritesTheCopyOnlyForCellsThatDiffer) {
  if (!TracingAvailable()) GTEST_SKIP() << "no strace: the copies are not seen";
  setenv("QUILLMOOR_RECOVERY_DELAYS", kNoCopy, 1);
  const struct {
    const char* name;
    std::string script;
    int copies;
  } rows[] = {
      {"painted", kPaint + "key escape\n", 1},
      {"painted and erased again", kPaint + "press 1\nwait 1\nrelease 1\nwait 1\nkey escape\n", 0},
  };
  // Tile 0 everywhere, so that erasing the painted cell gives the level back.
  const std::vector<std::uint8_t> empty = LevelFileBytes(ReadLevelBytes({}, 100));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(folders.work + "/vmr.lvl", empty);
    WriteTextFile(folders.root + "/script.txt", row.script);
    const std::string trace = folders.root + "/trace.txt";
    const RunResult end = RunEditor(folders.work, folders.root + "/script.txt", folders.temp, folders.root, trace);
    EXPECT_EQ(end.exitStatus, 0) << end.standardError;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFile(trace, bytes));
    int made = 0;
    for (const std::string& line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
      if (line.find("O_CREAT") != std::string::npos && line.find(".vmr.lvl.recovery-") != std::string::npos) ++made;
    }
    EXPECT_EQ(made, row.copies);
    EXPECT_FALSE(fs::exists(folders.work + "/.vmr.lvl.recovery"));
  }
}

// What a recovery copy found at start-up is: the level file's bytes, a level
// of some width, something that is not a level, or a folder.
enum class Found { SameAsLevel, LevelOfWidth, NotALevel, Folder };

std::vector<std::uint8_t> MakeFoundCopy(Found kind, int width, const std::vector<std::uint8_t>& level) {
  if (kind == Found::SameAsLevel) return level;
  if (kind == Found::NotALevel) return {'n', 'o', 't', ' ', 'a', ' ', 'l', 'e', 'v', 'e', 'l'};
  std::vector<std::uint8_t> copy = MakeLevelFile(width);
  copy[0] = 77;
  return copy;
}

// What the notice says of Found::NotALevel's 11 bytes.
const std::string kNotALevel = "is not a level (11 bytes, not 12 x a width from 19 to 5453, plus 1)";

// A copy of another width is opened at its width, which the save writes
// into length.txt.
std::string OtherWidthNotice(int width) {
  const std::string columns = std::to_string(width);
  return "The editor did not end normally last time: the recovery copy \".vmr.lvl.recovery\" differs from "
         "\"vmr.lvl\" and is opened instead. It is " +
         columns + " columns wide, and length.txt gives 100: the save writes " + columns +
         " into length.txt. \"vmr.lvl\" is kept as a backup when the level is saved.";
}

std::string MovedAsideNotice(const std::string& what, const std::string& movedTo) {
  return "The recovery copy \".vmr.lvl.recovery\" " + what + ", so it is not opened: it was moved to \"" + movedTo +
         "\". \"vmr.lvl\" is opened.";
}

struct LeftCopy {
  std::string name;
  Found kind;
  int copyWidth = 100;
  // The copy's time against the level file's: an hour before, else 5 s after.
  bool older = false;
  int namesTaken = 0;     // vmr.lvl.recovered.lvl, .1.lvl, ... already there
  std::string notice{};   // the start-up box's text; empty: none
  std::string movedTo{};  // where the copy must be after the run; empty: not moved
};

void PrintTo(const LeftCopy& row, std::ostream* out) { *out << row.name; }

class LeftCopyTest : public RecoveryTest, public testing::WithParamInterface<LeftCopy> {};

std::string RecoveredName(int number) {
  return number == 0 ? "vmr.lvl.recovered.lvl" : "vmr.lvl.recovered." + std::to_string(number) + ".lvl";
}

// Decided on the bytes, never on the times: a copy that is a level (of this
// width or another) and not the level file is opened, at its width, which
// the save writes into length.txt; one equal to the level file is deleted,
// and anything else is moved aside to a visible name that replaces nothing,
// with a notice, so the session keeps its own copies.
TEST_P(LeftCopyTest, AtStartUp) {
  const LeftCopy& row = GetParam();
  const std::vector<std::uint8_t> copy = MakeFoundCopy(row.kind, row.copyWidth, original);
  const std::string copyPath = folders.work + "/.vmr.lvl.recovery";
  if (row.kind == Found::Folder) {
    fs::create_directory(copyPath);
    WriteFile(copyPath + "/inside", copy);
  } else {
    WriteFile(copyPath, copy);
  }
  const auto now = fs::last_write_time(folders.work + "/vmr.lvl");
  fs::last_write_time(copyPath, row.older ? now - std::chrono::hours(1) : now + std::chrono::seconds(5));
  for (int number = 0; number < row.namesTaken; ++number)
    WriteTextFile(folders.work + "/" + RecoveredName(number), "x");

  const ChildEnd end = Run(kPaint);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(end.standardError, row.notice.empty() ? "" : "Quillmoor: " + row.notice + "\n");
  const bool opened = row.kind == Found::LevelOfWidth;
  const std::vector<std::uint8_t> length = Bytes("length.txt");
  EXPECT_EQ(std::string(length.begin(), length.end()),
            (opened ? std::to_string(row.copyWidth) : std::string("100")) + " vmr.lvl\n");
  if (opened) {
    Level level = ReadLevelBytes(copy, row.copyWidth);
    level.Set(4, 3, 1);
    EXPECT_EQ(Bytes("vmr.lvl"), LevelFileBytes(level)) << "the copy was not the one opened";
    EXPECT_EQ(Bytes("vmr.lvl.bak"), original);
  } else {
    EXPECT_EQ(Bytes("vmr.lvl"), painted) << "the level file was not the one opened";
    EXPECT_FALSE(fs::exists(folders.work + "/vmr.lvl.bak"));
  }
  if (!row.movedTo.empty()) {
    const std::string moved = folders.work + "/" + row.movedTo;
    EXPECT_EQ(row.kind == Found::Folder ? Bytes(row.movedTo + "/inside") : Bytes(row.movedTo), copy)
        << "the copy moved aside was changed";
    EXPECT_EQ(fs::is_directory(moved), row.kind == Found::Folder);
  }
  for (int number = 0; number < row.namesTaken; ++number) {
    EXPECT_EQ(Bytes(RecoveredName(number)), (std::vector<std::uint8_t>{'x'})) << "a taken name was replaced";
  }
  // The save at exit removes the session's own copy.
  EXPECT_FALSE(fs::exists(copyPath));
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, LeftCopyTest,
    testing::Values(LeftCopy{.name = "SameAsTheLevelIsDeleted", .kind = Found::SameAsLevel},
                    LeftCopy{.name = "NewerOfThisWidthIsOpened", .kind = Found::LevelOfWidth, .notice = kOpenedNotice},
                    LeftCopy{.name = "OlderOfThisWidthIsOpened",
                             .kind = Found::LevelOfWidth,
                             .older = true,
                             .notice = kOpenedNotice},
                    LeftCopy{.name = "NarrowerIsOpenedAtItsWidth",
                             .kind = Found::LevelOfWidth,
                             .copyWidth = 90,
                             .notice = OtherWidthNotice(90)},
                    LeftCopy{.name = "OlderWiderIsOpenedAtItsWidth",
                             .kind = Found::LevelOfWidth,
                             .copyWidth = 120,
                             .older = true,
                             .notice = OtherWidthNotice(120)},
                    LeftCopy{.name = "NoLevelIsMovedAside",
                             .kind = Found::NotALevel,
                             .notice = MovedAsideNotice(kNotALevel, "vmr.lvl.recovered.lvl"),
                             .movedTo = "vmr.lvl.recovered.lvl"},
                    LeftCopy{.name = "FolderIsMovedAside",
                             .kind = Found::Folder,
                             .notice = MovedAsideNotice("is not a file", "vmr.lvl.recovered.lvl"),
                             .movedTo = "vmr.lvl.recovered.lvl"},
                    LeftCopy{.name = "TakenNamesAreSkipped",
                             .kind = Found::NotALevel,
                             .namesTaken = 2,
                             .notice = MovedAsideNotice(kNotALevel, "vmr.lvl.recovered.2.lvl"),
                             .movedTo = "vmr.lvl.recovered.2.lvl"}),
    [](const testing::TestParamInfo<LeftCopy>& info) { return info.param.name; });

// With every name to move it to taken, the copy is left as it is and no copy
// of this run replaces it, and the box says so.
TEST_F(RecoveryTest, CopyThatCantBeMovedAsideIsLeftAlone) {
  const std::vector<std::uint8_t> copy = MakeFoundCopy(Found::NotALevel, 0, original);
  WriteFile(folders.work + "/.vmr.lvl.recovery", copy);
  for (int number = 0; number <= 99; ++number) WriteTextFile(folders.work + "/" + RecoveredName(number), "x");
  const ChildEnd end = Run(kPaint + "wait 1\n");
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(
      end.standardError,
      "Quillmoor: The recovery copy \".vmr.lvl.recovery\" " + kNotALevel +
          ", so it is not opened, and "
          "it can't be moved aside (vmr.lvl.recovered.lvl to vmr.lvl.recovered.99.lvl all exist): it is left as it "
          "is, and no recovery copy is kept while it is there. \"vmr.lvl\" is opened.\n");
  EXPECT_EQ(Bytes(".vmr.lvl.recovery"), copy);
  EXPECT_EQ(Bytes("vmr.lvl"), painted);
}

// A session that did not end normally (a kill -9 once its copy was written,
// a crash at any time) loses nothing: the next start opens the copy, says so
// and saves it, keeping the old level file as a backup. Whatever stale copy
// or odd time the first session found does not stop its copies.
struct Interrupted {
  std::string name;
  std::string script;             // the first session's
  int signal;                     // that ends it
  bool levelInTheFuture = false;  // the level file's time is 3 hours ahead
  bool staleCopy = false;         // a copy of another width is there at the first start
  std::string firstLine{};        // its standard error, when not a sanitizer's report
  std::vector<Cell> edits = {{4, 3, 1}};
};

void PrintTo(const Interrupted& row, std::ostream* out) { *out << row.name; }

class InterruptedTest : public RecoveryTest, public testing::WithParamInterface<Interrupted> {};

TEST_P(InterruptedTest, NextStartOpensTheCopy) {
  const Interrupted& row = GetParam();
  const std::vector<std::uint8_t> stale = MakeFoundCopy(Found::NotALevel, 0, original);
  if (row.staleCopy) WriteFile(folders.work + "/.vmr.lvl.recovery", stale);
  if (row.levelInTheFuture) {
    fs::last_write_time(folders.work + "/vmr.lvl", fs::file_time_type::clock::now() + std::chrono::hours(3));
  }
  Level level = ReadLevelBytes(original, 100);
  for (const Cell& cell : row.edits) level.Set(cell.column, cell.row, cell.value);
  painted = LevelFileBytes(level);
  const bool sanitizerReport = SanitizerReports(row.signal);
  const ChildEnd first = Run(row.script);
  EXPECT_EQ(first.signal, sanitizerReport ? 0 : row.signal) << first.standardError;
  if (!sanitizerReport) {
    EXPECT_EQ(first.standardError, row.firstLine.empty() ? "" : row.firstLine + "\n");
  }
  EXPECT_EQ(Bytes("vmr.lvl"), original) << "the level file was written";
  EXPECT_EQ(Bytes(".vmr.lvl.recovery"), painted) << "the recovery copy does not hold the painted level";

  const ChildEnd next = Run("wait 1\n");
  EXPECT_EQ(next.exitStatus, 0);
  EXPECT_EQ(next.standardError, "Quillmoor: " + kOpenedNotice + "\n");
  EXPECT_EQ(Bytes("vmr.lvl"), painted);
  EXPECT_EQ(Bytes("vmr.lvl.bak"), original);
  std::vector<std::string> names = {".vmr.lvl.lock", "EDIT.BMP", "EX.BMP", "length.txt", "vmr.lvl", "vmr.lvl.bak"};
  if (row.staleCopy) {
    names.push_back("vmr.lvl.recovered.lvl");
    EXPECT_EQ(Bytes("vmr.lvl.recovered.lvl"), stale);
  }
  EXPECT_EQ(FolderNames(folders.work), names);
  EXPECT_TRUE(FolderNames(folders.temp).empty());
}

const std::string kKillAfterTheCopy = kPaint + kAwaitCopy + "raise KILL\n";
const std::string kCrashLine =
    "Quillmoor: the editor crashed (SIGSEGV); the level was saved to \".vmr.lvl.recovery\", which the next start "
    "opens";

INSTANTIATE_TEST_SUITE_P(
    Recovery, InterruptedTest,
    testing::Values(
        // A power cut (here a kill -9) after the copy was written.
        Interrupted{.name = "KillAfterTheCopy", .script = kKillAfterTheCopy, .signal = SIGKILL},
        Interrupted{.name = "Crash", .script = kPaint + "raise SEGV\n", .signal = SIGSEGV, .firstLine = kCrashLine},
        // The crash's copy holds what the helper had not copied yet.
        Interrupted{
            .name = "CrashAfterACopy",
            .script = kPaint + kAwaitCopy + "wait 1\nmove 32 0\npress 0\nwait 1\nrelease 0\nwait 1\nraise SEGV\n",
            .signal = SIGSEGV,
            .firstLine = kCrashLine,
            .edits = {{4, 3, 1}, {5, 3, 1}}},
        Interrupted{.name = "KillWithTheLevelFileInTheFuture",
                    .script = kKillAfterTheCopy,
                    .signal = SIGKILL,
                    .levelInTheFuture = true},
        Interrupted{.name = "CrashWithTheLevelFileInTheFuture",
                    .script = kPaint + "raise SEGV\n",
                    .signal = SIGSEGV,
                    .levelInTheFuture = true,
                    .firstLine = kCrashLine},
        Interrupted{.name = "KillAfterAStaleCopyWasMovedAside",
                    .script = kKillAfterTheCopy,
                    .signal = SIGKILL,
                    .staleCopy = true,
                    .firstLine = "Quillmoor: " + MovedAsideNotice(kNotALevel, "vmr.lvl.recovered.lvl")}),
    [](const testing::TestParamInfo<Interrupted>& info) { return info.param.name; });

// Columns inserted before a kill -9 or a crash are in the copy it left, at
// its width: the next start opens it at that width, says both widths, and
// its save writes the width into length.txt, keeping the old level file.
TEST_F(RecoveryTest, InsertedColumnsOutliveAKillAndACrash) {
  // A column goes in before column 4 and (4, 3), in it, is painted, in one
  // frame: the copy, due at once, holds both.
  const std::string edits = "move 100 60\nwait 1\nkey insert\nclick 0\nwait 2\n";
  Level level = ReadLevelBytes(original, 100);
  level.cells.insert(level.cells.begin() + 4 * kRows, kRows, 0);
  level.width = 101;
  level.Set(4, 3, 1);
  const std::vector<std::uint8_t> wider = LevelFileBytes(level);
  const struct {
    const char* name;
    std::string script;
    int signal;
  } ends[] = {{"kill", edits + kAwaitCopy + "raise KILL\n", SIGKILL}, {"crash", edits + "raise SEGV\n", SIGSEGV}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    WriteTextFile(folders.work + "/length.txt", "100 vmr.lvl\n");
    WriteFile(folders.work + "/vmr.lvl", original);
    fs::remove(folders.work + "/vmr.lvl.bak");
    const ChildEnd first = Run(end.script);
    EXPECT_EQ(first.signal, SanitizerReports(end.signal) ? 0 : end.signal) << first.standardError;
    EXPECT_EQ(Bytes("vmr.lvl"), original) << "the level file was written";
    const std::vector<std::uint8_t> length = Bytes("length.txt");
    EXPECT_EQ(std::string(length.begin(), length.end()), "100 vmr.lvl\n");
    EXPECT_EQ(Bytes(".vmr.lvl.recovery"), wider) << "the copy does not hold the wider level";

    const ChildEnd next = Run("wait 1\n");
    EXPECT_EQ(next.exitStatus, 0);
    EXPECT_EQ(next.standardError, "Quillmoor: " + OtherWidthNotice(101) + "\n");
    EXPECT_EQ(Bytes("vmr.lvl"), wider);
    const std::vector<std::uint8_t> saved = Bytes("length.txt");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "101 vmr.lvl\n");
    EXPECT_EQ(Bytes("vmr.lvl.bak"), original);
    EXPECT_FALSE(fs::exists(folders.work + "/.vmr.lvl.recovery"));
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTable, testing::ValuesIn(Endings()),
                         [](const testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
