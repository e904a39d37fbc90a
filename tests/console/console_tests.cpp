// A console program started by a double-click has a console window of its
// own, which closes the moment it ends: there it asks for Enter first. Run on
// a terminal of their own, the Windows programs under wine are in that case
// (no other program is attached to the console); started by cmd, which
// shares its console, or as Linux programs, they end by themselves.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kPrompt[] = "Press Enter to close this window.";
// A name typed with a letter outside ASCII: on Windows the console gives it
// as typed, whatever its code page.
const std::string kFrenchName = "ch\xC3\xA2teau.lvl";
// A folder name with blanks and such a letter.
const std::string kFrenchFolder = "Mes niveaux \xC3\xA9";
const std::string kFrenchPath = kFrenchFolder + "/" + kFrenchName;

// A folder holding the demo level, removed at the end.
struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/quillmoor-console-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    for (const char* name : {"EX.BMP", "length.txt", "vmr.lvl"}) {
      fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, path + "/" + name);
    }
    for (const std::string& name : {kFrenchName, kFrenchPath}) {
      const std::string named = path + "/" + name;
      const fs::path place(std::u8string(named.begin(), named.end()));
      fs::create_directories(place.parent_path());
      fs::copy_file(path + "/vmr.lvl", place);
    }
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A program on a terminal of its own; what it showed, without the
// terminal's control sequences and blanks.
struct TerminalRun {
  pid_t pid = -1;
  int terminal = -1;
  std::string shown;
  int exitStatus = -1;
  bool ended = false;

  TerminalRun(const std::vector<std::string>& command, const std::string& folder) {
    // Raw from the start, as wine's console sets it: keys typed before it
    // does so must arrive as typed (Enter as a carriage return).
    termios raw = {};
    cfmakeraw(&raw);
    // Wide enough that no line of the dialogue wraps.
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 200;
    pid = forkpty(&terminal, nullptr, &raw, &size);
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      // A terminal of UTF-8, which wine's console reads and writes by the
      // locale.
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (!ended && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
  }

  void Type(const std::string& keys) const {
    if (write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "no typing";
  }

  // Whether text has shown. wine's console moves the cursor instead of
  // writing blanks, so blanks don't count.
  bool Showed(const std::string& text) const {
    std::string words;
    for (char c : text) {
      if (c != ' ') words += c;
    }
    return shown.find(words) != std::string::npos;
  }

  // Reads what comes for up to seconds; true as soon as text has shown (or,
  // with an empty text, the program has ended).
  bool WaitFor(const std::string& text, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!text.empty() && Showed(text)) return true;
      if (ended) return text.empty();
      pollfd ready = {terminal, POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) {
        char bytes[4096];
        ssize_t got = read(terminal, bytes, sizeof bytes);
        if (got > 0) Show(std::string(bytes, static_cast<size_t>(got)));
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return !text.empty() && Showed(text);
  }

  void Show(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\x1b') {
        if (bytes[i] != ' ') shown += bytes[i];
        continue;
      }
      // ESC [ parameters, then a final letter.
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;
        while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      }
    }
  }
};

struct ConsoleCase {
  const char* title;
  std::vector<std::string> command;
  std::string keys;  // typed once the program is up
  bool asksForEnter;
  int exitStatus;
  std::string level = "vmr.lvl";  // the level named in keys
};

#ifdef QUILLMOOR_UNDER_WINE
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

TEST(OwnConsole, WaitsForEnterOnlyWhenTheWindowWouldClose) {
  std::vector<ConsoleCase> cases = {
      {"converter", {CONVERTER_PATH}, "vmr.lvl\r1\r", kUnderWine, 0},
      {"converter given a name with a letter outside ASCII",
       {CONVERTER_PATH},
       kFrenchName + "\r1\r",
       kUnderWine,
       0,
       kFrenchName},
      // Its words unquoted first, and then without the closing quote: the
      // converter says how to write it and asks again, and what else was on
      // that line goes (the line ends at the terminal's carriage return).
      {"converter given a quoted name with blanks and a letter outside ASCII",
       {CONVERTER_PATH},
       kFrenchPath + "\r\"" + kFrenchPath + "\r\"" + kFrenchPath + "\"\r1\r",
       kUnderWine,
       0,
       kFrenchPath},
      {"level tool with no command", {QUILLMOOR_LEVEL_TOOL_PATH}, "", kUnderWine, 2},
  };
#ifdef QUILLMOOR_WINE_RUN
  cases.push_back({"converter started by cmd",
                   {QUILLMOOR_WINE_RUN, "cmd", "/c", QUILLMOOR_CONVERTER_EXE},
                   "vmr.lvl\r1\r",
                   false,
                   0});
#endif
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.title);
    Folder folder;
    TerminalRun run(c.command, folder.path);
    ASSERT_GT(run.pid, 0);
    if (!c.keys.empty()) {
      // wine's first start in a fresh server takes a while.
      ASSERT_TRUE(run.WaitFor("File for input?: ", 120)) << run.shown;
      run.Type(c.keys);
    }
    if (c.asksForEnter) {
      ASSERT_TRUE(run.WaitFor(kPrompt, 120)) << run.shown;
      // Still there: the prompt is not just a last line before the end.
      EXPECT_FALSE(run.WaitFor("", 2)) << run.shown;
      run.Type("\r");
    }
    EXPECT_TRUE(run.WaitFor("", 120)) << "did not end: " << run.shown;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.shown;
    if (!c.asksForEnter) {
      EXPECT_FALSE(run.Showed(kPrompt)) << run.shown;
    }
    if (c.level == kFrenchPath) {
      EXPECT_TRUE(
          run.Showed("\"Mes\" is no file, but \"" + kFrenchPath + "\" is: a name with blanks goes in double quotes"))
          << run.shown;
      EXPECT_TRUE(run.Showed("The file name has no closing double quote")) << run.shown;
    }
    if (!c.keys.empty()) {
      EXPECT_TRUE(run.Showed("abcd.89s written")) << run.shown;
      EXPECT_TRUE(run.Showed("bytes from " + c.level)) << run.shown;
      EXPECT_TRUE(fs::exists(folder.path + "/abcd.89s"));
    }
  }
}

}  // namespace
