// Bad input and failing saves, against the shipped editor and converter:
// every bad input ends with its clear message within a few megabytes of
// heap, and no failure of the disk, the folder or the process costs a level.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr auto kGuard = std::chrono::seconds(30);  // against hangs only
constexpr size_t kHeapLimit = size_t{8} << 20;
constexpr char kEditor[] = QUILLMOOR_EDITOR_PATH;
constexpr char kConverter[] = QUILLMOOR_CONVERTER_PATH;
constexpr char kLevelTool[] = QUILLMOOR_LEVEL_TOOL_PATH;
constexpr char kAllocShim[] = QUILLMOOR_ALLOC_SHIM_PATH;
constexpr char kFullDiskShim[] = QUILLMOOR_FULL_DISK_SHIM_PATH;
constexpr char kDemo[] = QUILLMOOR_DEMO_DIR;
// Paints one cell, then closes the editor, which saves.
constexpr char kPaintScript[] = "move 100 100\nwait 1\npress 0\nwait 2\nrelease 0\nkey escape\n";
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
  }
  return bytes;
}

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  ASSERT_EQ(std::fclose(file), 0) << path;
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A level file of `width` columns whose cells follow a pattern, then 0xFF.
Bytes PatternLevel(int width) {
  Bytes level;
  for (int i = 0; i < width * 12; ++i) level.push_back(static_cast<uint8_t>(i % 7 + 1));
  level.push_back(0xFF);
  return level;
}

// A bitmap file whose header claims width x height at bitsPerPixel with
// only a few bytes of pixels behind it.
Bytes ClaimingBitmap(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t compression = 0) {
  Bytes file(54 + 64, 0);
  auto put = [&file](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<uint32_t>(file.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bitsPerPixel, 2);
  put(30, compression, 4);
  return file;
}

struct Program {
  std::vector<std::string> argv;
  std::string folder;            // the working folder
  std::vector<std::string> env;  // NAME=VALUE, added to this process's environment
  std::string input;             // standard input, then its end, or
  char endlessInput = 0;         // after it, this character without end
  std::function<void()> during;  // runs while the program does (with no input)
};

struct Outcome {
  bool finished = false;  // within the guard
  int exitStatus = -1;    // when it exited
  int signal = 0;         // when a signal ended it
  std::string out, err;
};

Outcome RunProgram(const Program& program, const std::string& logs) {
  std::string outPath = logs + "/stdout";
  std::string errPath = logs + "/stderr";
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(program.folder.c_str()) != 0) _exit(126);
    for (const std::string& variable : program.env) putenv(strdup(variable.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : program.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  // A program that stops reading ends the input with EPIPE, not this test.
  signal(SIGPIPE, SIG_IGN);
  fcntl(input[1], F_SETFL, O_NONBLOCK);
  std::string pending = program.input;
  bool inputOpen = true;
  if (program.during || (pending.empty() && program.endlessInput == 0)) {
    close(input[1]);
    inputOpen = false;
  }
  if (program.during) program.during();

  auto deadline = std::chrono::steady_clock::now() + kGuard;
  Outcome outcome;
  int status = 0;
  for (;;) {
    if (inputOpen) {
      if (pending.empty()) pending.assign(65536, program.endlessInput);
      ssize_t wrote = write(input[1], pending.data(), pending.size());
      if (wrote > 0) pending.erase(0, static_cast<size_t>(wrote));
      if ((wrote < 0 && errno == EPIPE) || (pending.empty() && program.endlessInput == 0)) {
        close(input[1]);
        inputOpen = false;
      }
    }
    if (waitpid(child, &status, WNOHANG) == child) {
      outcome.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    pollfd wait{inputOpen ? input[1] : -1, POLLOUT, 0};
    poll(&wait, 1, 5);
  }
  if (inputOpen) close(input[1]);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = ReadText(outPath);
  outcome.err = ReadText(errPath);
  return outcome;
}

// Reads a FIFO to its end, once a writer has opened it, within the guard.
bool DrainFifo(const std::string& path) {
  int fifo = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fifo < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  bool writerSeen = false;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fifo, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    ssize_t got = read(fifo, buffer, sizeof buffer);
    if (got > 0) writerSeen = true;
    if (got == 0 && writerSeen) break;
    if (got == 0) usleep(1000);  // a hang-up before any writer: none yet
  }
  close(fifo);
  return writerSeen;
}

// The file a failed save's report or a crash's line names.
std::string RescueNamedIn(const std::string& report) {
  for (const std::string before : {"The level is in \"", "the level was saved to \""}) {
    size_t start = report.find(before);
    if (start == std::string::npos) continue;
    start += before.size();
    size_t end = report.find('"', start);
    return end == std::string::npos ? "" : report.substr(start, end - start);
  }
  return "";
}

constexpr char kRecoveryCopy[] = ".vmr.lvl.recovery";
constexpr char kFailedSave[] = ".vmr.lvl.failed-save";

class FaultTest : public testing::Test {
 protected:
  std::string root;   // readable by everyone, writable by its owner only
  std::string temp;   // TMPDIR of the programs, writable by everyone
  std::string state;  // XDG_STATE_HOME of the programs, writable by everyone
  std::string logs;

  void SetUp() override {
    char pattern[] = "/tmp/quillmoor-faults-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    temp = root + "/tmp";
    state = root + "/state";
    logs = root + "/logs";
    fs::create_directory(temp);
    fs::create_directory(state);
    fs::create_directory(logs);
    ASSERT_EQ(chmod(temp.c_str(), 0777), 0);
    ASSERT_EQ(chmod(state.c_str(), 0777), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // A fresh level folder with the demo images, "length.txt" and, unless
  // null, an old level file "vmr.lvl".
  std::string LevelFolder(const std::string& name, const std::string& settings, const Bytes* oldLevel) {
    std::string folder = root + "/" + name;
    fs::create_directory(folder);
    chmod(folder.c_str(), 0755);
    fs::copy_file(std::string(kDemo) + "/EX.BMP", folder + "/EX.BMP");
    fs::copy_file(std::string(kDemo) + "/EDIT.BMP", folder + "/EDIT.BMP");
    WriteText(folder + "/length.txt", settings);
    if (oldLevel != nullptr) WriteBytes(folder + "/vmr.lvl", *oldLevel);
    return folder;
  }

  Program Editor(const std::string& folder, const std::string& script, std::vector<std::string> prefix = {}) {
    std::string scriptPath = root + "/script-" + fs::path(folder).filename().string();
    WriteText(scriptPath, script);
    Program program;
    program.argv = std::move(prefix);
    program.argv.push_back(kEditor);
    program.folder = folder;
    program.env = {"QUILLMOOR_SCRIPT=" + scriptPath, "TMPDIR=" + temp, "XDG_STATE_HOME=" + state};
    return program;
  }

  Program Converter(const std::string& folder, const std::string& input, std::vector<std::string> prefix = {}) {
    Program program;
    program.argv = std::move(prefix);
    program.argv.push_back(kConverter);
    program.folder = folder;
    program.input = input;
    program.env = {"TMPDIR=" + temp, "XDG_STATE_HOME=" + state};
    return program;
  }

  // What a run without faults saves from this start.
  Bytes SavedWithoutFaults(const std::string& settings, const Bytes* oldLevel) {
    std::string folder = LevelFolder("reference", settings, oldLevel);
    Outcome outcome = RunProgram(Editor(folder, kPaintScript), logs);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    Bytes saved = ReadBytes(folder + "/vmr.lvl");
    fs::remove_all(folder);
    return saved;
  }

  // Runs with the heap counted; the peak in bytes goes to *peak.
  Outcome RunCounted(Program program, size_t* peak) {
    std::string report = root + "/heap-peak";
    std::remove(report.c_str());
    program.env.push_back(std::string("LD_PRELOAD=") + kAllocShim);
    program.env.push_back("QUILLMOOR_ALLOC_REPORT=" + report);
    Outcome outcome = RunProgram(program, logs);
    std::string text = ReadText(report);
    *peak = text.empty() ? SIZE_MAX : std::stoull(text);
    return outcome;
  }

  // After a failed save: status 1, the old level as it was, the edits in
  // the file that the report names: the recovery copy beside the level, or
  // with rescueFolder a rescue file there; nothing else left in the folder.
  void ExpectRescued(const Outcome& outcome, const std::string& folder, const std::vector<std::string>& namesBefore,
                     const Bytes* oldLevel, const Bytes& edited, const std::string& reason,
                     const std::string& rescueFolder = "") {
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find("Quillmoor: Saving the level to \"vmr.lvl\" FAILED: " + reason), std::string::npos)
        << outcome.err;
    if (oldLevel != nullptr) {
      EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), *oldLevel);
    }
    // The lock stays after every run.
    std::vector<std::string> names = Names(folder), expectedNames = namesBefore;
    std::erase(names, ".vmr.lvl.lock");
    std::erase(expectedNames, ".vmr.lvl.lock");
    // Beside the recovery copy, the record of why the save failed.
    if (rescueFolder.empty()) {
      for (const char* name : {kRecoveryCopy, kFailedSave}) {
        if (std::find(expectedNames.begin(), expectedNames.end(), name) == expectedNames.end()) {
          expectedNames.push_back(name);
        }
      }
      std::sort(expectedNames.begin(), expectedNames.end());
      EXPECT_EQ(ReadText(folder + "/" + kFailedSave), reason.substr(0, reason.size() - 1) + "\n");
    }
    EXPECT_EQ(names, expectedNames);
    std::string rescue = RescueNamedIn(outcome.err);
    ASSERT_FALSE(rescue.empty()) << outcome.err;
    if (rescueFolder.empty()) {
      EXPECT_EQ(rescue, kRecoveryCopy);
      rescue = folder + "/" + rescue;
    } else {
      EXPECT_EQ(fs::path(rescue).parent_path().string(), rescueFolder);
    }
    EXPECT_EQ(ReadBytes(rescue), edited);
  }
};

// ---- Bad input: a clear message, a bounded heap ----

struct BadInput {
  const char* what;
  bool editor;           // else the converter
  std::string settings;  // the editor's "length.txt"
  Bytes tileSheet;       // "EX.BMP" instead of the demo one, when not empty
  Bytes editorImages;    // "EDIT.BMP" likewise
  std::string script;    // the editor's script
  std::string input;     // the converter's console input, then
  char endless;          // this character without end, when not 0
  int exitStatus;
  const char* message;  // on standard error
};

TEST_F(FaultTest, BadInputEndsWithItsMessageWithinAFewMegabytes) {
  const std::string kNormal = "20 vmr.lvl\n";
  const std::vector<BadInput> cases = {
      {"tile sheet claiming 4096 x 4096 at 32 bits in 118 bytes",
       true,
       kNormal,
       ClaimingBitmap(4096, 4096, 32),
       {},
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: EX.BMP: it holds fewer bytes than its header claims: tiles loading FAILED\n"},
      {"tile sheet claiming a width of 2^31 - 1",
       true,
       kNormal,
       ClaimingBitmap(INT32_MAX, 480, 8),
       {},
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: EX.BMP: it is 2147483647 x 480 pixels; at most 4096 a side can be loaded: tiles loading FAILED\n"},
      {"tile sheet claiming a height of -2^31",
       true,
       kNormal,
       ClaimingBitmap(640, INT32_MIN, 8),
       {},
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: EX.BMP: it is 640 x 2147483648 pixels; at most 4096 a side can be loaded: tiles loading FAILED\n"},
      {"tile sheet of run-length data claiming 4096 x 4096",
       true,
       kNormal,
       ClaimingBitmap(4096, 4096, 8, 1),
       {},
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: EX.BMP: it holds fewer bytes than its header claims: tiles loading FAILED\n"},
      {"editor images claiming a negative width",
       true,
       kNormal,
       {},
       ClaimingBitmap(-110, 32, 8),
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: EDIT.BMP: its header gives a size of -110 x 32 pixels: editor images loading FAILED\n"},
      {"level width 2^31 - 1",
       true,
       "2147483647 vmr.lvl\n",
       {},
       {},
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: length.txt: level width 2147483647 is outside 19 to 5453 FAILED\n"},
      {"level width beyond 32 bits",
       true,
       "0x100000000 vmr.lvl\n",
       {},
       {},
       kPaintScript,
       "",
       0,
       1,
       "Quillmoor: length.txt: the level width \"0x100000000\" does not fit in 32 bits FAILED\n"},
      // While the editor is inactive, waits pass at once, so the largest one
      // costs no time here.
      {"script with the largest wait", true, kNormal, {}, {}, "deactivate\nwait 1000000\nkey escape\n", "", 0, 0, ""},
      {"script with a wait past the largest",
       true,
       kNormal,
       {},
       {},
       "wait 1000001\n",
       "",
       0,
       2,
       ":1: wait needs a number from 1 to 1000000, not \"1000001\"\n"},
      {"level count beyond 32 bits",
       false,
       "",
       {},
       {},
       "",
       "vmr.lvl 4294967296\n",
       0,
       1,
       "The number of levels does not fit in 32 bits; \"abcd.89s\" is not written\n"},
      {"endless answer to the first prompt",
       false,
       "",
       {},
       {},
       "",
       "",
       'a',
       1,
       "The file name is longer than 79 characters (in double quotes it may be longer); \"abcd.89s\" is not written\n"},
      {"endless answer to the second prompt",
       false,
       "",
       {},
       {},
       "",
       "vmr.lvl ",
       '7',
       1,
       "The number of levels does not fit in 32 bits; \"abcd.89s\" is not written\n"},
      {"endless level file",
       false,
       "",
       {},
       {},
       "",
       "/dev/zero 1\n",
       0,
       1,
       "/dev/zero: the level file is longer than 65437 bytes; \"abcd.89s\" is not written\n"},
  };
  const Bytes oldLevel = PatternLevel(20);
  int number = 0;
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = LevelFolder("case-" + std::to_string(++number), c.settings, &oldLevel);
    if (!c.tileSheet.empty()) WriteBytes(folder + "/EX.BMP", c.tileSheet);
    if (!c.editorImages.empty()) WriteBytes(folder + "/EDIT.BMP", c.editorImages);
    WriteText(folder + "/abcd.89s", "old output");
    Program program = c.editor ? Editor(folder, c.script) : Converter(folder, c.input);
    program.endlessInput = c.endless;
    size_t peak = 0;
    Outcome outcome = RunCounted(program, &peak);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    if (c.message[0] != '\0') {
      EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    EXPECT_LE(peak, kHeapLimit);
    if (c.exitStatus != 0) {
      EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), oldLevel);
      EXPECT_EQ(ReadText(folder + "/abcd.89s"), "old output");
    }
  }
}

// The largest sheet accepted, 4096 x 4096, costs the heap its decoded pixels
// once (a byte a pixel up to 8 bits, else the file's own 3 or 4) and the few
// megabytes of everything else: it is read in place, never copied whole.
TEST_F(FaultTest, LargestSheetCostsItsDecodedPixelsOnce) {
  struct Row {
    uint16_t bits;
    size_t decodedBytesPerPixel;
  };
  constexpr int32_t kSide = 4096;
  for (const Row& row : {Row{1, 1}, Row{8, 1}, Row{24, 3}, Row{32, 4}}) {
    SCOPED_TRACE(std::to_string(row.bits) + " bits a pixel");
    std::string folder = LevelFolder("sheet-" + std::to_string(row.bits), "20 vmr.lvl\n", nullptr);
    // Stripes of eight colours, black and white among them.
    const size_t tableSize = row.bits <= 8 ? size_t{1} << row.bits : 0;
    const size_t stride = (size_t{kSide} * row.bits + 31) / 32 * 4;
    Bytes head = ClaimingBitmap(kSide, kSide, row.bits);
    head.resize(54);
    const uint32_t offset = static_cast<uint32_t>(54 + 4 * tableSize);
    for (int i = 0; i < 4; ++i) head[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    for (size_t i = 0; i < tableSize; ++i) {
      const uint8_t level = static_cast<uint8_t>(i % 8 * 36);
      head.insert(head.end(), {level, level, static_cast<uint8_t>(i % 2 * 255), 0});
    }
    Bytes line(stride, 0);
    for (size_t x = 0; x < size_t{kSide}; ++x) {
      const uint8_t stripe = static_cast<uint8_t>(x / 64 % 8);
      if (row.bits == 1) {
        if (stripe % 2 != 0) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (row.bits == 8) {
        line[x] = stripe;
      } else {
        const size_t at = x * row.bits / 8;
        line[at] = line[at + 1] = line[at + 2] = static_cast<uint8_t>(stripe * 36);
      }
    }
    std::FILE* sheet = std::fopen((folder + "/EX.BMP").c_str(), "wb");
    ASSERT_NE(sheet, nullptr);
    std::fwrite(head.data(), 1, head.size(), sheet);
    for (int32_t y = 0; y < kSide; ++y) std::fwrite(line.data(), 1, line.size(), sheet);
    ASSERT_EQ(std::fclose(sheet), 0);

    size_t peak = 0;
    Outcome outcome = RunCounted(Editor(folder, kPaintScript), &peak);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("EX.BMP is 4096 x 4096; it is scaled to 640 x 480\n"), std::string::npos) << outcome.err;
    const size_t decoded = size_t{kSide} * kSide * row.decodedBytesPerPixel;
    EXPECT_LE(peak, decoded + kHeapLimit);
    RecordProperty("heap_peak_MiB_" + std::to_string(row.bits) + "_bits", std::to_string(peak >> 20));
    fs::remove_all(folder);
  }
}

// ---- The editor's save under faults ----

TEST_F(FaultTest, FullDiskKeepsTheOldLevelAndRescuesTheEdits) {
  const std::string settings = "20 vmr.lvl\n";
  const Bytes oldLevel = PatternLevel(20);
  const Bytes edited = SavedWithoutFaults(settings, &oldLevel);
  ASSERT_EQ(edited.size(), oldLevel.size());
  ASSERT_NE(edited, oldLevel);
  std::string folder = LevelFolder("level", settings, &oldLevel);
  std::vector<std::string> before = Names(folder);
  Program program = Editor(folder, kPaintScript);
  program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
  program.env.push_back("QUILLMOOR_FULL_DISK=.quillmoor-save-");
  ExpectRescued(RunProgram(program, logs), folder, before, &oldLevel, edited,
                "cannot write the temporary file (No space left on device).");

  // Once there is room again, the next start offers the edits back and
  // says why the last save failed.
  Outcome next = RunProgram(Editor(folder, "wait 1\nkey escape\n"), logs);
  EXPECT_EQ(next.exitStatus, 0);
  EXPECT_EQ(next.err,
            "Quillmoor: The last save of \"vmr.lvl\" failed: cannot write the temporary file (No space left on "
            "device). The recovery copy \".vmr.lvl.recovery\" holds the level of that session and is opened instead. "
            "\"vmr.lvl\" is kept as a backup when the level is saved.\n");
  EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), edited);
  EXPECT_EQ(ReadBytes(folder + "/vmr.lvl.bak"), oldLevel);
  EXPECT_FALSE(fs::exists(folder + "/" + kRecoveryCopy));
  EXPECT_FALSE(fs::exists(folder + "/" + kFailedSave));
}

// A wider level must be kept as a backup before it is replaced; a backup
// that can't be written leaves the level alone and no half backup behind.
TEST_F(FaultTest, FullDiskUnderTheBackupKeepsTheOldLevel) {
  const std::string settings = "20 vmr.lvl\n";
  const Bytes oldLevel = PatternLevel(30);
  const Bytes edited = SavedWithoutFaults(settings, &oldLevel);
  ASSERT_EQ(edited.size(), 20u * 12 + 1);
  std::string folder = LevelFolder("level", settings, &oldLevel);
  std::vector<std::string> before = Names(folder);
  Program program = Editor(folder, kPaintScript);
  program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
  program.env.push_back("QUILLMOOR_FULL_DISK=vmr.lvl.bak");
  ExpectRescued(RunProgram(program, logs), folder, before, &oldLevel, edited,
                "cannot keep the backup vmr.lvl.bak: cannot write the temporary file (No space left on device).");
}

// Where the file system has no locks, the temporary files go unlocked: the
// save goes through and leaves nothing beside the level, and the editor
// says that a second editor would not be stopped.
TEST_F(FaultTest, AFolderWithoutLocksStillSaves) {
  const Bytes oldLevel = PatternLevel(20);
  const Bytes edited = SavedWithoutFaults("20 vmr.lvl\n", &oldLevel);
  std::string folder = LevelFolder("no-locks", "20 vmr.lvl\n", &oldLevel);
  Program program = Editor(folder, kPaintScript);
  program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
  program.env.push_back("QUILLMOOR_NO_LOCKS=1");
  Outcome outcome = RunProgram(program, logs);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("a second editor on this level would not be"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), edited);
  for (const std::string& name : Names(folder)) {
    EXPECT_TRUE(name == "EX.BMP" || name == "EDIT.BMP" || name == "length.txt" || name == "vmr.lvl" ||
                name == ".vmr.lvl.lock")
        << name;
  }
}

// A kill while the backup is written leaves no backup name holding half a
// copy; the next run keeps a whole one. Where no rename can refuse to
// replace, the backup is made under its own name, replacing nothing.
TEST_F(FaultTest, BackupNamesOnlyEverHoldWholeCopies) {
  struct Case {
    const char* name;
    const char* fault;
    bool killed;
  };
  const Case cases[] = {
      {"killed", "QUILLMOOR_KILL_WRITING=vmr.lvl.bak", true},
      {"no safe rename", "QUILLMOOR_NO_SAFE_RENAME=1", false},
  };
  // Not a level, and large enough for the copy to take several writes.
  Bytes notALevel(100000);
  for (size_t i = 0; i < notALevel.size(); ++i) notALevel[i] = static_cast<unsigned char>(i * 7 + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder =
        LevelFolder(std::string("backup-") + (c.killed ? "killed" : "plain"), "20 vmr.lvl\n", &notALevel);
    WriteBytes(folder + "/vmr.lvl.bak", Bytes{'o', 'l', 'd'});
    Program program = Editor(folder, kPaintScript);
    program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
    program.env.push_back(c.fault);
    Outcome outcome = RunProgram(program, logs);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(ReadBytes(folder + "/vmr.lvl.bak"), (Bytes{'o', 'l', 'd'})) << "an older backup was replaced";
    if (c.killed) {
      EXPECT_EQ(outcome.signal, SIGKILL) << outcome.err;
      EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), notALevel);
      EXPECT_FALSE(fs::exists(folder + "/vmr.lvl.1.bak")) << "a torn backup under a backup's name";
      outcome = RunProgram(Editor(folder, kPaintScript), logs);
    }
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(ReadBytes(folder + "/vmr.lvl.1.bak"), notALevel);
    EXPECT_EQ(ReadBytes(folder + "/vmr.lvl").size(), 20u * 12 + 1);
    for (const std::string& name : Names(folder)) {
      bool known = name == "EX.BMP" || name == "EDIT.BMP" || name == "length.txt" || name.starts_with("vmr.lvl") ||
                   name == ".vmr.lvl.lock";
      // What the kill left is hidden.
      EXPECT_TRUE(known || (c.killed && name.starts_with(".vmr.lvl.bak-"))) << name;
    }
  }
}

// A folder the editor can't write (one it may only read, a read-only mount)
// is refused at start: a session there could keep no recovery copy and
// could not save. Nothing is written, neither there nor in TMPDIR.
TEST_F(FaultTest, UnwritableFolderIsRefusedAtStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the editor as another user and to mount";
  const Bytes oldLevel = PatternLevel(20);
  struct Case {
    const char* what;
    bool readOnlyMount;
    const char* reason;
  };
  for (const Case& c : {Case{"a folder it may only read", false, "Permission denied"},
                        Case{"a read-only mount", true, "Read-only file system"}}) {
    SCOPED_TRACE(c.what);
    // Owned by root and 0755: the editor, run as nobody, reads but can't write.
    std::string folder = LevelFolder(c.readOnlyMount ? "mounted" : "level", "20 vmr.lvl\n", &oldLevel);
    std::vector<std::string> before = Names(folder);
    Program program = Editor(folder, kPaintScript, c.readOnlyMount ? std::vector<std::string>{} : kAsNobody);
    if (c.readOnlyMount) {
      // A private mount namespace: the read-only bind mount is this run's alone.
      std::string inner = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && cd \"$0\" && exec \"$@\"";
      program.argv = {"unshare", "-m", "sh", "-c", inner, folder, kEditor};
    }
    Outcome outcome = RunProgram(program, logs);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    std::string whole = fs::canonical(folder).string();
    EXPECT_NE(outcome.err.find(std::string("Quillmoor: The level's folder can't be written (") + c.reason +
                               ") FAILED\n\nThe editor could keep no recovery copy in \"" + whole +
                               "\" and could not save the level there. Copy the folder into your documents"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(Names(folder), before);
    EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), oldLevel);
    EXPECT_TRUE(Names(temp).empty());
    EXPECT_FALSE(fs::exists(state + "/quillmoor")) << "a rescues folder was made";
  }
}

TEST_F(FaultTest, LevelTurnedFolderIsKeptAndEditsRescued) {
  const std::string settings = "20 vmr.lvl\n";
  const Bytes edited = SavedWithoutFaults(settings, nullptr);
  std::string folder = LevelFolder("level", settings, nullptr);
  // The editor loads an empty level, then blocks on its first dump until
  // this test reads it; meanwhile the name becomes a directory.
  std::string loaded = root + "/loaded.fifo";
  std::string proceed = root + "/proceed.fifo";
  ASSERT_EQ(mkfifo(loaded.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(proceed.c_str(), 0644), 0);
  Program program = Editor(folder, "move 100 100\nwait 1\npress 0\nwait 2\nrelease 0\ndump " + loaded + "\ndump " +
                                       proceed + "\nkey escape\n");
  bool synchronised = false;
  program.during = [&] {
    synchronised = DrainFifo(loaded);
    fs::create_directory(folder + "/vmr.lvl");
    WriteText(folder + "/vmr.lvl/inside", "kept");
    synchronised = DrainFifo(proceed) && synchronised;
  };
  Outcome outcome = RunProgram(program, logs);
  ASSERT_TRUE(synchronised);
  ExpectRescued(outcome, folder, Names(folder), nullptr, edited, "cannot replace the level file (Is a directory).");
  EXPECT_EQ(Names(folder + "/vmr.lvl"), std::vector<std::string>{"inside"});
  EXPECT_EQ(ReadText(folder + "/vmr.lvl/inside"), "kept");
}

TEST_F(FaultTest, LevelNameOfADirectoryIsRefusedAtStartUp) {
  std::string folder = LevelFolder("level", "20 vmr.lvl\n", nullptr);
  fs::create_directory(folder + "/vmr.lvl");
  std::vector<std::string> before = Names(folder);
  Outcome outcome = RunProgram(Editor(folder, kPaintScript), logs);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_NE(outcome.err.find("Quillmoor: vmr.lvl: cannot be read (Is a directory) FAILED\n"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(Names(folder), before);
  EXPECT_TRUE(Names(temp).empty());
}

// ---- The converter's output under faults ----

// Where the level goes when it can't be written beside the level, after a
// failed save and after a crash alike: a rescue file in the user's rescues
// folder, recorded there so that the next start in the level folder names
// it; where that can't be made, in $TMPDIR, and when TMPDIR names a folder
// that does not exist, in /tmp.
struct FarRescue {
  const char* name;
  bool crash;            // a SEGV after the paint, else a save that fails
  const char* fullDisk;  // names in the level folder whose writes fail
  bool cantCreate;       // no file can be made beside the level any more, rather than a full disk
  bool usersFolder;      // the user's rescues folder can be made; else XDG_STATE_HOME is a file
  bool tmpdirMissing;
  const char* line;  // on standard error, up to the rescue file's name
};

class FarRescueTest : public FaultTest, public testing::WithParamInterface<FarRescue> {};

TEST_P(FarRescueTest, KeepsTheEdits) {
  const FarRescue& row = GetParam();
  const std::string settings = "20 vmr.lvl\n";
  const Bytes oldLevel = PatternLevel(20);
  const Bytes edited = SavedWithoutFaults(settings, &oldLevel);
  std::string folder = LevelFolder("level", settings, &oldLevel);
  const std::vector<std::string> before = Names(folder);
  const std::string script =
      row.crash ? "move 100 100\nwait 1\npress 0\nwait 2\nrelease 0\nwait 1\nraise SEGV\n" : kPaintScript;
  Program program = Editor(folder, script);
  if (row.fullDisk != nullptr) {
    program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
    program.env.push_back(std::string("QUILLMOOR_FULL_DISK=") + row.fullDisk);
  }
  // The folder could be written at start (a medium that went read-only
  // since, a share gone away): the save's and the copies' files can't be made.
  if (row.cantCreate) {
    program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
    program.env.push_back("QUILLMOOR_FAIL_CREATE=.quillmoor-save-:.vmr.lvl.recovery-");
  }
  if (!row.usersFolder) {
    WriteText(root + "/state-file", "not a folder");
    program.env.push_back("XDG_STATE_HOME=" + root + "/state-file");
  }
  const std::string missing = root + "/no-such-folder";
  if (row.tmpdirMissing) program.env.push_back("TMPDIR=" + missing);
  Outcome outcome = RunProgram(program, logs);
  ASSERT_TRUE(outcome.finished);
  const std::string rescue = RescueNamedIn(outcome.err);
  // Removed whatever else fails: /tmp is not this test's own.
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (path.starts_with("/tmp/vmr.lvl.rescue-")) std::remove(path.c_str());
    }
  } cleanup{rescue};
  if (row.crash) {
    EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.err;
  } else {
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
  }
  EXPECT_NE(outcome.err.find(std::string("Quillmoor: ") + row.line + rescue + "\""), std::string::npos) << outcome.err;
  const std::string rescues = state + "/quillmoor/rescues";
  EXPECT_EQ(fs::path(rescue).parent_path().string(), row.usersFolder ? rescues : row.tmpdirMissing ? "/tmp" : temp);
  // Named after the level, a level file by its ending.
  EXPECT_TRUE(fs::path(rescue).filename().string().starts_with("vmr.lvl.rescue-") && rescue.ends_with(".lvl"))
      << rescue;
  EXPECT_EQ(ReadBytes(rescue), edited);
  EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), oldLevel);
  std::vector<std::string> names = Names(folder);
  std::erase(names, ".vmr.lvl.lock");
  std::vector<std::string> expectedNames = before;
  std::erase(expectedNames, ".vmr.lvl.lock");
  EXPECT_EQ(names, expectedNames) << "something was left beside the level";
  EXPECT_FALSE(fs::exists(missing));
  if (!row.usersFolder) return;

  // Recorded with the level folder, and named by the next start there.
  const std::string record = ReadText(rescue + ".txt");
  EXPECT_EQ(record.substr(0, record.find("\nwhy: ")), "folder: " + fs::canonical(folder).string() + "\nlevel: vmr.lvl")
      << record;
  Outcome next = RunProgram(Editor(folder, "wait 1\n"), logs);
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  const std::string why = row.crash ? "the editor crashed (SIGSEGV)"
                                    : "the save failed: cannot write the temporary file (No space left on device)";
  EXPECT_EQ(next.err, "Quillmoor: An earlier session could not keep the level \"vmr.lvl\" in this folder (" + why +
                          ").\nThat level is in \"" + rescue +
                          "\":\ncopy it over \"vmr.lvl\" to use it, and delete it there once you are done with it.\n");
  // Once it is put back, no start mentions it again, and its record goes.
  fs::rename(rescue, folder + "/vmr.lvl");
  next = RunProgram(Editor(folder, "wait 1\n"), logs);
  EXPECT_EQ(next.err, "");
  EXPECT_TRUE(Names(rescues).empty());
}

constexpr char kSaveLine[] =
    "Saving the level to \"vmr.lvl\" FAILED: cannot write the temporary file (No space left on device). The level is "
    "in \"";
constexpr char kCrashLine[] = "the editor crashed (SIGSEGV); the level was saved to \"";
constexpr char kBothFull[] = ".quillmoor-save-:.vmr.lvl.recovery-";

INSTANTIATE_TEST_SUITE_P(
    Rescue, FarRescueTest,
    testing::Values(
        FarRescue{"SaveOnAFullDiskGoesToTheUsersRescues", false, kBothFull, false, true, false, kSaveLine},
        FarRescue{"SaveOnAFullDiskGoesToTmpdir", false, kBothFull, false, false, false, kSaveLine},
        FarRescue{"SaveOnAFullDiskWithoutTmpdirGoesToTmp", false, kBothFull, false, false, true, kSaveLine},
        FarRescue{"SaveWhereNoFileCanBeMadeAnyMoreWithoutTmpdirGoesToTmp", false, nullptr, true, false, true,
                  "Saving the level to \"vmr.lvl\" FAILED: cannot create a temporary file (No space left on "
                  "device). The level is in \""},
        FarRescue{"CrashOnAFullDiskGoesToTheUsersRescues", true, ".vmr.lvl.recovery-", false, true, false, kCrashLine},
        FarRescue{"CrashOnAFullDiskGoesToTmpdir", true, ".vmr.lvl.recovery-", false, false, false, kCrashLine},
        FarRescue{"CrashOnAFullDiskWithoutTmpdirGoesToTmp", true, ".vmr.lvl.recovery-", false, false, true, kCrashLine},
        FarRescue{"CrashWhereNoFileCanBeMadeAnyMoreWithoutTmpdirGoesToTmp", true, nullptr, true, false, true,
                  kCrashLine}),
    [](const testing::TestParamInfo<FarRescue>& info) { return std::string(info.param.name); });

TEST_F(FaultTest, ConverterOutputThatCantBeWrittenKeepsTheOldFile) {
  struct Case {
    const char* what;
    bool fullDisk;
    bool asNobody;
    bool outputIsDirectory;
    const char* message;
  };
  const Case cases[] = {
      {"full disk", true, false, false, "abcd.89s: cannot write the temporary file (No space left on device)\n"},
      {"folder that can't be written", false, true, false,
       "abcd.89s: cannot create a temporary file (Permission denied)\n"},
      {"abcd.89s is a directory", false, false, true, "abcd.89s: cannot replace the file (Is a directory)\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asNobody && geteuid() != 0) continue;
    std::string folder = root + "/case-" + std::to_string(++number);
    fs::create_directory(folder);
    chmod(folder.c_str(), 0755);
    WriteBytes(folder + "/vmr.lvl", PatternLevel(20));
    if (c.outputIsDirectory) {
      fs::create_directory(folder + "/abcd.89s");
    } else {
      WriteText(folder + "/abcd.89s", "old output");
    }
    std::vector<std::string> before = Names(folder);
    Program program = Converter(folder, "vmr.lvl 1\n", c.asNobody ? kAsNobody : std::vector<std::string>{});
    if (c.fullDisk) {
      program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
      program.env.push_back("QUILLMOOR_FULL_DISK=.abcd.89s.");
    }
    Outcome outcome = RunProgram(program, logs);
    ASSERT_TRUE(outcome.finished);
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(Names(folder), before);
    if (!c.outputIsDirectory) {
      EXPECT_EQ(ReadText(folder + "/abcd.89s"), "old output");
    }
  }
}

// ---- A kill at each step of the exit ----

// One traced call of a run: its name, the file or folder it is made on
// (strace -y names descriptors by their paths) and, for a rename, the name
// it gives.
struct TracedCall {
  std::string thread;
  std::string name;
  std::string on;
  std::string to;
};

std::vector<TracedCall> ReadTrace(const std::string& path) {
  std::vector<TracedCall> calls;
  std::istringstream lines(ReadText(path));
  for (std::string line; std::getline(lines, line);) {
    // "PID name(3</work/.vmr.lvl.recovery-abc>, ..." or "PID name(3</work>, \"file\", ..."
    const size_t name = line.find(' ');
    const size_t open = line.find('(');
    if (name == std::string::npos || open == std::string::npos || line.find("resumed>") != std::string::npos) {
      continue;
    }
    // strace pads the process id with blanks.
    const size_t start = line.find_first_not_of(' ', name);
    if (start == std::string::npos || start > open) continue;
    TracedCall call{line.substr(0, name), line.substr(start, open - start), "", ""};
    const size_t path = line.find('<', open);
    const size_t pathEnd = line.find('>', path);
    if (path != std::string::npos && pathEnd != std::string::npos) call.on = line.substr(path + 1, pathEnd - path - 1);
    // A name in a folder: the first quoted argument; a rename's new name: the
    // second. A write's quoted argument is what it writes.
    const size_t close = line.find(')', open);
    const size_t quote = line.find('"', open);
    if (quote != std::string::npos && quote < close && call.name != "write") {
      const size_t quoteEnd = line.find('"', quote + 1);
      call.on += "/" + line.substr(quote + 1, quoteEnd - quote - 1);
      const size_t second = line.find('"', quoteEnd + 1);
      if (second != std::string::npos && second < line.find(')', quoteEnd)) {
        call.to = line.substr(second + 1, line.find('"', second + 1) - second - 1);
      }
    }
    calls.push_back(call);
  }
  return calls;
}

// A kill at any step of the exit (the exit's record, the recovery copy
// brought up to date, a new width into length.txt, the backup, the save, the
// copy's and the record's removal) leaves the newest work on disk, and the
// next start opens it at its width without a word: the save the exit began
// is finished (length.txt, the level file, the backup it would have kept,
// kept once) and the copy is gone. Only a kill before the copy holds the
// exit's level costs the cells changed since the last copy, and is said as a
// kill during the session is: the box, and the copy there. So are a kill
// during the session whose copy is up to date, and a crash during the exit
// (its copy is never taken for an exit's). The session is one that opened
// the copy a kill left, so its save keeps a backup too; the kills are
// strace's, at the calls a traced run of the same session makes (all the
// main thread's: no copy is due during it). With widthChanges the session
// also deletes a column, so that the save writes length.txt first.
class ExitKillTest : public FaultTest {
 protected:
  void KillAtEachStepOfTheExit(bool widthChanges);
};

void ExitKillTest::KillAtEachStepOfTheExit(bool widthChanges) {
  Program probe;
  probe.argv = {"strace", "-qq", "-o", "/dev/null", "true"};
  probe.folder = root;
  if (RunProgram(probe, logs).exitStatus != 0) GTEST_SKIP() << "strace can't trace here (no ptrace permission?)";
  const std::string settings = "5453 vmr.lvl\n";
  const std::string newSettings = widthChanges ? "5452 vmr.lvl\n" : settings;
  const Bytes oldLevel = PatternLevel(5453);
  constexpr char kExitRecord[] = ".vmr.lvl.exit-save";
  // The first session paints a cell, waits for its copy and is killed; the
  // second opens that copy, paints another cell (and deletes a column) and
  // closes.
  auto killedSession = [&](const std::string& folder) {
    Program first = Editor(folder,
                           "move 100 100\nwait 1\npress 0\nwait 2\nrelease 0\nwait 1\n"
                           "await .vmr.lvl.recovery\nraise KILL\n");
    first.env.push_back("QUILLMOOR_RECOVERY_DELAYS=0 3600000");
    return RunProgram(first, logs).signal == SIGKILL;
  };
  const std::string edits = std::string("move 164 100\nwait 1\npress 0\nwait 2\nrelease 0\nwait 1\n") +
                            (widthChanges ? "move 64 0\nwait 1\nkey ctrl+delete\nwait 1\n" : "");
  auto exitingSession = [&](const std::string& folder, std::vector<std::string> prefix) {
    Program second = Editor(folder, edits + "key escape\n", std::move(prefix));
    second.env.push_back("QUILLMOOR_RECOVERY_DELAYS=3600000 3600000");
    return RunProgram(second, logs);
  };

  std::string reference = LevelFolder("reference", settings, &oldLevel);
  ASSERT_TRUE(killedSession(reference));
  const Bytes sessionCopy = ReadBytes(reference + "/" + kRecoveryCopy);
  ASSERT_EQ(exitingSession(reference, {"strace", "-f", "-qq", "-y", "-o", root + "/trace.txt", "-e",
                                       "trace=write,fsync,renameat,renameat2,unlinkat"})
                .exitStatus,
            0);
  const Bytes newest = ReadBytes(reference + "/vmr.lvl");
  ASSERT_NE(newest, sessionCopy);
  ASSERT_NE(newest, oldLevel);
  ASSERT_EQ(newest.size(), static_cast<size_t>((widthChanges ? 5452 : 5453) * 12 + 1));
  ASSERT_EQ(ReadText(reference + "/length.txt"), newSettings);
  const std::vector<TracedCall> calls = ReadTrace(root + "/trace.txt");
  // The temporary file length.txt is written to, known by its rename.
  std::string settingsTemporary = "(none)";
  for (const TracedCall& call : calls) {
    if (call.name == "renameat" && call.to == "length.txt") settingsTemporary = call.on;
  }
  ASSERT_EQ(settingsTemporary != "(none)", widthChanges) << "length.txt was written, or not, against the width";

  // Each step: the call to kill at (its number among the calls of its name,
  // from 1), and whether the copy held the exit's level by then; else the
  // next start finds the session's copy, and says so.
  struct Step {
    std::string what;
    std::string call;
    int number;
    bool copyUpToDate;
  };
  std::vector<Step> steps;
  std::map<std::string, int> counts;
  // Where the exit is: the record and the copy being written, length.txt,
  // the backup and the save being written, the save in place.
  enum Phase { kCopying, kSaving, kSaved } phase = kCopying;
  std::string last;  // the step added last
  for (const TracedCall& call : calls) {
    const int number = ++counts[call.name];
    const bool record = call.on.find("/.vmr.lvl.exit-save-") != std::string::npos;
    const bool copy = call.on.find("/.vmr.lvl.recovery-") != std::string::npos;
    const bool backup = call.on.find("/.vmr.lvl.bak-") != std::string::npos;
    const bool length = call.on == settingsTemporary;
    const bool save = !length && call.on.find("/.quillmoor-save-") != std::string::npos;
    const bool folderFlush = call.name == "fsync" && !record && !copy && !backup && !save && !length;
    auto add = [&](const std::string& what, bool copyUpToDate) {
      steps.push_back({what, call.name, number, copyUpToDate});
      last = what;
    };
    if (call.thread != calls.front().thread) {
      ADD_FAILURE() << "a call of another thread: " << call.name << " " << call.on;
    } else if (phase == kCopying) {
      if (call.name == "write" && record) add("the record's write", false);
      if (call.name == "fsync" && record) add("the record's flush", false);
      if (call.name == "renameat" && record) add("the record's rename", false);
      if (folderFlush && last == "the record's rename") add("the folder's flush after the record", false);
      if (call.name == "write" && copy && last != "the copy's write") add("the copy's write", false);
      if (call.name == "fsync" && copy) add("the copy's flush", false);
      if (call.name == "renameat" && copy) {
        add("the copy's rename", false);
        phase = kSaving;
      }
    } else if (phase == kSaving) {
      if (folderFlush && last == "the copy's rename") add("the folder's flush after the copy", true);
      if (call.name == "write" && length && last != "length.txt's write") add("length.txt's write", true);
      if (call.name == "fsync" && length) add("length.txt's flush", true);
      if (call.name == "renameat" && length) add("length.txt's rename", true);
      if (folderFlush && last == "length.txt's rename") add("the folder's flush after length.txt", true);
      if (call.name == "write" && backup && last != "the backup's write") add("the backup's write", true);
      if (call.name == "renameat2" && backup) add("the backup's naming", true);
      if (call.name == "write" && save && last != "the save's write") add("the save's write", true);
      if (call.name == "fsync" && save) add("the save's flush", true);
      if (call.name == "renameat" && save) {
        add("the save's rename", true);
        phase = kSaved;
      }
    } else {
      if (folderFlush && last == "the save's rename") add("the folder's flush after the save", true);
      if (call.name == "unlinkat" && call.on.ends_with("/.vmr.lvl.recovery")) add("the copy's removal", true);
      if (call.name == "unlinkat" && call.on.ends_with(kExitRecord)) add("the record's removal", true);
    }
  }
  ASSERT_EQ(steps.size(), widthChanges ? 20u : 16u) << "the exit's steps were not all found in the trace";

  // What every next start leaves: the old level kept (once, after an exit
  // it finished), and nothing else (a temporary file, a record) beside the
  // level. A save of a copy opened with its box keeps the level file again,
  // whatever backups there are.
  auto expectOnlyTheLevelsFiles = [&](const std::string& folder, bool keptOnce) {
    EXPECT_EQ(ReadBytes(folder + "/vmr.lvl.bak"), oldLevel);
    for (const std::string& name : Names(folder)) {
      const bool backupAgain = !keptOnce && name.starts_with("vmr.lvl.") && name.ends_with(".bak") &&
                               ReadBytes(folder + "/" + name) == oldLevel;
      bool known = name == "EX.BMP" || name == "EDIT.BMP" || name == "length.txt" || name == "vmr.lvl" ||
                   name == "vmr.lvl.bak" || name == ".vmr.lvl.lock" || backupAgain;
      EXPECT_TRUE(known) << name;
    }
  };
  auto boxSays = [](const Outcome& outcome, const std::string& words) {
    return outcome.err.find(words) != std::string::npos;
  };
  constexpr char kCrashBox[] =
      "The editor did not end normally last time: the recovery copy \".vmr.lvl.recovery\" differs from \"vmr.lvl\" and "
      "is opened instead.";

  int number = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("killed at " + step.what);
    std::string folder = LevelFolder("case-" + std::to_string(++number), settings, &oldLevel);
    ASSERT_TRUE(killedSession(folder));
    Outcome killed =
        exitingSession(folder, {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + step.call, "-e",
                                "inject=" + step.call + ":signal=KILL:when=" + std::to_string(step.number)});
    ASSERT_TRUE(killed.finished);
    EXPECT_EQ(killed.signal, SIGKILL) << killed.err;

    Outcome next = RunProgram(Editor(folder, "wait 1\nkey escape\n"), logs);
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    if (step.copyUpToDate) {
      // Finished as the exit would have: nothing said, the copy gone.
      EXPECT_EQ(next.err, "");
      EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), newest);
      EXPECT_EQ(ReadText(folder + "/length.txt"), newSettings);
    } else {
      EXPECT_TRUE(boxSays(next, kCrashBox)) << next.err;
      EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), sessionCopy);
      EXPECT_EQ(ReadText(folder + "/length.txt"), settings);
    }
    expectOnlyTheLevelsFiles(folder, true);
  }

  // Other endings, each followed by a start with its box and the newest work
  // there is: a kill during a session whose copy holds all of its work (its
  // one change copied at once, the kill once the copy is there); a crash in
  // the middle of the exit's save, whose copy is the exit's level; a start
  // that can't finish the exit's save (a full disk), which says why and
  // keeps the copy.
  struct Ending {
    const char* what;
    std::string script;    // a session of its own, killed, when not empty
    std::string signal;    // else what strace sends the second session at its save's write
    bool fullDiskAtStart;  // the next start's save can't be written
    std::string box;       // what the next start's box says
  };
  const std::vector<Ending> endings = {
      {"a kill during the session",
       std::string(widthChanges ? "move 64 0\nwait 1\nkey ctrl+delete\n"
                                : "move 164 100\nwait 1\npress 0\nwait 2\nrelease 0\n") +
           "wait 1\nawait .vmr.lvl.recovery\nraise KILL\n",
       "", false, kCrashBox},
      {"a crash during the exit's save", "", "SEGV", false, kCrashBox},
      {"a start that can't finish the exit's save", "", "KILL", true,
       "The last save of \"vmr.lvl\" failed: cannot write the temporary file (No space left on device). The recovery "
       "copy \".vmr.lvl.recovery\" holds the level of that session and is opened instead."},
  };
  const auto saveWrite =
      std::find_if(steps.begin(), steps.end(), [](const Step& s) { return s.what == "the save's write"; });
  ASSERT_NE(saveWrite, steps.end());
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    std::string folder = LevelFolder("case-" + std::to_string(++number), settings, &oldLevel);
    Outcome ended;
    Bytes expected = newest;
    if (!ending.script.empty()) {
      Program session = Editor(folder, ending.script);
      session.env.push_back("QUILLMOOR_RECOVERY_DELAYS=0 3600000");
      ended = RunProgram(session, logs);
      ASSERT_EQ(ended.signal, SIGKILL) << ended.err;
      expected = ReadBytes(folder + "/" + kRecoveryCopy);
      ASSERT_EQ(expected.size(), newest.size());
      ASSERT_NE(expected, oldLevel);
    } else {
      ASSERT_TRUE(killedSession(folder));
      ended = exitingSession(folder,
                             {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                              "inject=write:signal=" + ending.signal + ":when=" + std::to_string(saveWrite->number)});
      ASSERT_TRUE(ended.finished);
      EXPECT_EQ(ended.signal, ending.signal == "SEGV" ? SIGSEGV : SIGKILL) << ended.err;
      EXPECT_EQ(ReadBytes(folder + "/" + kRecoveryCopy), newest);
    }
    // A copy of another width than length.txt's says both.
    const bool otherWidth = widthChanges && ReadText(folder + "/length.txt") == settings;

    Program nextStart = Editor(folder, "wait 1\nkey escape\n");
    if (ending.fullDiskAtStart) {
      nextStart.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
      nextStart.env.push_back("QUILLMOOR_FULL_DISK=.quillmoor-save-");
    }
    Outcome next = RunProgram(nextStart, logs);
    ASSERT_TRUE(next.finished);
    EXPECT_TRUE(boxSays(next, ending.box)) << next.err;
    EXPECT_EQ(boxSays(next, "It is 5452 columns wide, and length.txt gives 5453"), otherWidth) << next.err;
    if (ending.fullDiskAtStart) {
      // Its own save fails too, into the copy; the next one succeeds.
      EXPECT_EQ(next.exitStatus, 1) << next.err;
      EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), oldLevel);
      EXPECT_EQ(ReadBytes(folder + "/" + kRecoveryCopy), newest);
      next = RunProgram(Editor(folder, "wait 1\nkey escape\n"), logs);
      EXPECT_TRUE(boxSays(next, "The last save of \"vmr.lvl\" failed: ")) << next.err;
    }
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(ReadBytes(folder + "/vmr.lvl"), expected);
    EXPECT_EQ(ReadText(folder + "/length.txt"), newSettings);
    expectOnlyTheLevelsFiles(folder, false);
  }
}

TEST_F(ExitKillTest, KillAtEachStepOfTheExitLeavesTheNewestWork) { KillAtEachStepOfTheExit(false); }

TEST_F(ExitKillTest, KillAtEachStepOfAWidthChangingExitLeavesTheNewestWork) { KillAtEachStepOfTheExit(true); }

// ---- Stale temporary files ----

// Each writer removes the temporary files of its own names that a killed run
// left in the folder it writes, and nothing else: not another program's, not
// another level's, not a name that only looks like one, and not one a
// running program holds (here this test, with a lock on it).
TEST_F(FaultTest, EachWriterRemovesOnlyItsOwnStaleTemporaries) {
  struct Writer {
    const char* name;
    std::vector<std::string> own;  // its stale temporaries
  };
  const Writer writers[] = {
      {"editor",
       {".quillmoor-save-Ab3dE9", ".vmr.lvl.recovery-Zz9Yy8", ".vmr.lvl.bak-Qw1Er2", ".vmr.lvl.failed-save-Rt5Yu6",
        ".quillmoor-write-Kd8Lm3"}},
      {"converter", {".abcd.89s.Ab3dE9"}},
      {"picture", {".level-tool-Ab3dE9"}},
  };
  const std::vector<std::string> lookalikes = {".other.lvl.recovery-Ab3dE9", ".quillmoor-save-Ab3dE",
                                               ".quillmoor-save-Ab3dE9x", ".quillmoor-save-Ab-dE9",
                                               "quillmoor-save-Ab3dE9"};
  int number = 0;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    std::string folder = LevelFolder("stale-" + std::to_string(++number), "20 vmr.lvl\n", nullptr);
    WriteBytes(folder + "/vmr.lvl", PatternLevel(20));
    std::vector<std::string> kept = lookalikes;
    for (const Writer& other : writers) {
      if (&other != &writer) kept.insert(kept.end(), other.own.begin(), other.own.end());
    }
    for (const std::string& name : writer.own) WriteText(folder + "/" + name, "left by a killed run");
    for (const std::string& name : kept) WriteText(folder + "/" + name, "not this run's");
    // One of its own names, held by a running program.
    std::string held = writer.own.front();
    held.replace(held.size() - 6, 6, "HeLd01");
    WriteText(folder + "/" + held, "being written");
    int holder = open((folder + "/" + held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    kept.push_back(held);

    Program program;
    if (std::string(writer.name) == "editor") program = Editor(folder, kPaintScript);
    if (std::string(writer.name) == "converter") program = Converter(folder, "vmr.lvl 1\n");
    if (std::string(writer.name) == "picture") {
      program.argv = {kLevelTool, "picture", "-o", "level.png"};
      program.folder = folder;
    }
    Outcome outcome = RunProgram(program, logs);
    close(holder);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    for (const std::string& name : writer.own) EXPECT_FALSE(fs::exists(folder + "/" + name)) << name << " is left";
    for (const std::string& name : kept) {
      EXPECT_EQ(ReadText(folder + "/" + name), name == held ? "being written" : "not this run's") << name;
    }
  }
}

// ---- Every writer, whichever step of its replace fails ----

// Each writer puts its file in place through a temporary file: whether the
// temporary file can't be made, written, flushed to disk or renamed, the old
// file stays as it was, the writer says why, and no temporary file is left.
TEST_F(FaultTest, EveryWriterKeepsTheOldFileWhicheverStepFails) {
  struct Step {
    const char* name;
    const char* variable;  // the shim's, for the names whose step fails
    const char* reason;
  };
  const Step steps[] = {
      {"create", "QUILLMOOR_FAIL_CREATE", "No space left on device"},
      {"write", "QUILLMOOR_FULL_DISK", "No space left on device"},
      {"flush", "QUILLMOOR_FAIL_FLUSH", "Input/output error"},
      {"rename", "QUILLMOOR_FAIL_RENAME", "Input/output error"},
  };
  enum Kind { kSave, kCrash, kConvert, kPicture };
  struct Writer {
    const char* name;
    Kind kind;
    int oldWidth;             // of the old level
    const char* faulty;       // the names whose step fails, ':'-separated
    const char* temporary;    // how a temporary file's name would start
    const char* target;       // the old file that must stay as it was
    bool copyKept;            // the recovery copy holds the edits afterwards
    const char* messages[4];  // create, write, flush, rename: up to the reason
  };
  const Writer writers[] = {
      {"level save",
       kSave,
       20,
       ".quillmoor-save-",
       ".quillmoor-save-",
       "vmr.lvl",
       true,
       {"cannot create a temporary file (", "cannot write the temporary file (",
        "cannot flush the temporary file to disk (", "cannot replace the level file ("}},
      {"backup",
       kSave,
       30,
       "vmr.lvl.bak",
       ".vmr.lvl.bak-",
       "vmr.lvl",
       true,
       {"cannot keep the backup vmr.lvl.bak: cannot create a temporary file (",
        "cannot keep the backup vmr.lvl.bak: cannot write the temporary file (",
        "cannot keep the backup vmr.lvl.bak: cannot flush the temporary file to disk (",
        "cannot keep the backup vmr.lvl.bak: cannot give the file its name ("}},
      {"recovery copy",
       kSave,
       20,
       ".quillmoor-save-:.vmr.lvl.recovery-",
       ".vmr.lvl.recovery",
       "vmr.lvl",
       false,
       {"cannot create a temporary file (", "cannot write the temporary file (",
        "cannot flush the temporary file to disk (", "cannot replace the level file ("}},
      {"crash rescue",
       kCrash,
       20,
       ".vmr.lvl.recovery-",
       ".vmr.lvl.recovery",
       "vmr.lvl",
       false,
       {"the editor crashed (SIGSEGV); the level was saved to \"",
        "the editor crashed (SIGSEGV); the level was saved to \"",
        "the editor crashed (SIGSEGV); the level was saved to \"",
        "the editor crashed (SIGSEGV); the level was saved to \""}},
      {"converter",
       kConvert,
       20,
       ".abcd.89s.",
       ".abcd.89s.",
       "abcd.89s",
       false,
       {"abcd.89s: cannot create a temporary file (", "abcd.89s: cannot write the temporary file (",
        "abcd.89s: cannot flush the temporary file to disk (", "abcd.89s: cannot replace the file ("}},
      {"picture",
       kPicture,
       20,
       ".level-tool-",
       ".level-tool-",
       "old.png",
       false,
       {"old.png: cannot create a temporary file (", "old.png: cannot write the temporary file (",
        "old.png: cannot flush the temporary file to disk (", "old.png: cannot replace the file ("}},
  };
  int number = 0;
  for (const Writer& writer : writers) {
    const std::string settings = "20 vmr.lvl\n";
    const Bytes oldLevel = PatternLevel(writer.oldWidth);
    for (size_t s = 0; s < std::size(steps); ++s) {
      const Step& step = steps[s];
      SCOPED_TRACE(std::string(writer.name) + ", " + step.name);
      std::string folder = LevelFolder("writer-" + std::to_string(++number), settings, &oldLevel);
      Program program;
      if (writer.kind == kSave) program = Editor(folder, kPaintScript);
      if (writer.kind == kCrash) {
        program = Editor(folder, "move 100 100\nwait 1\npress 0\nwait 2\nrelease 0\nwait 1\nraise SEGV\n");
      }
      if (writer.kind == kConvert) {
        WriteText(folder + "/abcd.89s", "old output");
        program = Converter(folder, "vmr.lvl 1\n");
      }
      if (writer.kind == kPicture) {
        Program first;
        first.argv = {kLevelTool, "picture", "-o", "old.png"};
        first.folder = folder;
        ASSERT_EQ(RunProgram(first, logs).exitStatus, 0);
        program.argv = {kLevelTool, "picture", "--scale", "2", "-o", "old.png"};
        program.folder = folder;
        program.env = {"TMPDIR=" + temp, "XDG_STATE_HOME=" + state};
      }
      const Bytes old = ReadBytes(folder + "/" + writer.target);
      std::vector<std::string> before = Names(folder);
      program.env.push_back(std::string("LD_PRELOAD=") + kFullDiskShim);
      program.env.push_back(std::string(step.variable) + "=" + writer.faulty);
      Outcome outcome = RunProgram(program, logs);
      ASSERT_TRUE(outcome.finished);
      if (writer.kind == kCrash) {
        EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.err;
      } else {
        EXPECT_GT(outcome.exitStatus, 0) << outcome.err;
      }
      std::string message = writer.messages[s];
      if (writer.kind == kCrash) {
        message += state + "/quillmoor/rescues/vmr.lvl.rescue-";
      } else {
        message += std::string(step.reason) + ")";
      }
      EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
      EXPECT_EQ(ReadBytes(folder + "/" + writer.target), old);
      std::vector<std::string> after = Names(folder);
      std::erase(after, ".vmr.lvl.lock");
      if (writer.copyKept) std::erase(after, ".vmr.lvl.recovery");
      if (writer.copyKept) std::erase(after, kFailedSave);
      std::erase(before, ".vmr.lvl.lock");
      EXPECT_EQ(after, before) << "left beside the old file";
      for (const std::string& name : Names(folder)) EXPECT_FALSE(name.starts_with(writer.temporary)) << name;
      for (const std::string& name : Names(temp)) std::remove((temp + "/" + name).c_str());
      fs::remove_all(state + "/quillmoor");
    }
  }
}

}  // namespace
