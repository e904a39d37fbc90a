// Runs the shipped converter in a fresh folder, and models the file it must
// write, for the converter's tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace converter_test {

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A folder "work" for the converter, with its console files beside it, all
// removed at the end.
struct TempFolder {
  std::string root, work;
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/quillmoor-convert-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    work = root + "/work";
    std::filesystem::create_directory(work);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(work, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
  }
  std::string At(const std::string& name) const { return work + "/" + name; }
};

struct RunResult {
  int exitStatus = -1;
  std::string out, err;
};

// Starts the converter in folder.work with input as its console input and
// returns its process id. With unprivileged set, a root test process runs it
// as the user "nobody". A converter that hangs is killed after 30 s.
inline pid_t StartConverterIn(const TempFolder& folder, const std::string& input,
                              const std::vector<std::string>& arguments = {}, bool unprivileged = false) {
  std::string inPath = folder.root + "/stdin", outPath = folder.root + "/stdout", errPath = folder.root + "/stderr";
  WriteFile(inPath, input);
  std::string program = CONVERTER_PATH;
  if (unprivileged) {
    std::filesystem::permissions(folder.root, std::filesystem::perms::all);
    // The build tree may lie where that user can't reach: run a copy.
    program = folder.root + "/converter";
    std::filesystem::copy_file(CONVERTER_PATH, program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::all);
  }
  pid_t child = fork();
  if (child == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(folder.work.c_str()) != 0) _exit(126);
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    alarm(30);
    std::vector<char*> argv = {program.data()};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

inline RunResult FinishConverter(const TempFolder& folder, pid_t child) {
  RunResult result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.out = ReadFile(folder.root + "/stdout").value_or("");
  result.err = ReadFile(folder.root + "/stderr").value_or("");
  return result;
}

inline RunResult RunConverterIn(const TempFolder& folder, const std::string& input,
                                const std::vector<std::string>& arguments = {}, bool unprivileged = false) {
  return FinishConverter(folder, StartConverterIn(folder, input, arguments, unprivileged));
}

// The converter on a pseudo-terminal, as a person at a console runs it:
// standard input, output and error are the terminal. The terminal neither
// echoes what is typed nor turns "\n" into "\r\n", so what it shows is the
// converter's own bytes, output and messages in the order written. Under
// wine the program's console is wine's, which draws on the terminal: shown
// is then the text it draws (its escapes for the cursor left out, a cursor
// moved on as blanks), the answers it echoes included; Enter is "\r", the
// end of the input Ctrl+Z, and "Press Enter to close this window." is
// answered.
struct TerminalRun {
  pid_t child = -1;
  int terminal = -1;
  std::string raw;    // every byte that came from the terminal
  std::string shown;  // the text it shows
  size_t looked = 0;  // where the next WaitFor starts looking
  bool closed = false;

#ifdef QUILLMOOR_CONVERTER_UNDER_WINE
  static constexpr bool kWineConsole = true;
#else
  static constexpr bool kWineConsole = false;
#endif

  void Show() {
    if (!kWineConsole) {
      shown = raw;
      return;
    }
    shown.clear();
    for (size_t at = 0; at < raw.size(); ++at) {
      if (raw[at] == '\r') continue;
      if (raw[at] != '\x1b' || at + 1 >= raw.size() || raw[at + 1] != '[') {
        shown += raw[at];
        continue;
      }
      size_t end = at + 2;
      while (end < raw.size() && !((raw[end] >= 'A' && raw[end] <= 'Z') || (raw[end] >= 'a' && raw[end] <= 'z'))) {
        ++end;
      }
      if (end == raw.size()) break;  // the rest of it comes with the next read
      if (raw[end] == 'C') shown += std::string(std::max(1, std::atoi(raw.substr(at + 2, end - at - 2).c_str())), ' ');
      at = end;
    }
  }
  // One read from the terminal; false at its end.
  bool ReadMore() {
    char buffer[4096];
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) return false;
    raw.append(buffer, static_cast<size_t>(got));
    Show();
    if (kWineConsole && !closed && shown.find("Press Enter to close this window.") != std::string::npos) {
      closed = true;
      Type("\n");
    }
    return true;
  }
  // Reads what the converter writes until text has come (after what an
  // earlier WaitFor found); false when the converter ended first.
  bool WaitFor(const std::string& text) {
    for (;;) {
      size_t at = shown.find(text, looked);
      if (at != std::string::npos) {
        looked = at + text.size();
        return true;
      }
      if (!ReadMore()) return false;
    }
  }
  void Type(std::string text) {
    if (kWineConsole) {
      for (char& c : text) c = c == '\n' ? '\r' : c;
    }
    if (write(terminal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
  }
  // The end of input that Ctrl+D gives at the start of a line (Ctrl+Z and
  // Enter in a console window).
  void TypeEnd() { Type(kWineConsole ? "\x1a\n" : "\x04"); }
  // Reads the rest and waits for the converter's end.
  RunResult Finish() {
    RunResult result;
    while (ReadMore()) {
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    close(terminal);
    result.out = shown;
    return result;
  }
};

// Starts the converter in folder.work on a terminal of its own, wide enough
// that no line of it wraps. A converter that hangs is killed after 30 s.
inline TerminalRun StartConverterOnTerminal(const TempFolder& folder, const std::vector<std::string>& arguments = {}) {
  TerminalRun run;
  run.terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (run.terminal < 0 || grantpt(run.terminal) != 0 || unlockpt(run.terminal) != 0) return run;
  std::string name = ptsname(run.terminal);
  std::string program = CONVERTER_PATH;
  run.child = fork();
  if (run.child == 0) {
    setsid();
    int side = open(name.c_str(), O_RDWR);
    if (side < 0) _exit(126);
    termios settings;
    if (tcgetattr(side, &settings) == 0) {
      settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
      // Wine's console reads the terminal raw and edits the line itself;
      // set so from the start, a key typed early is not translated.
      if (TerminalRun::kWineConsole) cfmakeraw(&settings);
      tcsetattr(side, TCSANOW, &settings);
    }
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 1000;
    ioctl(side, TIOCSWINSZ, &size);
    if (dup2(side, 0) < 0 || dup2(side, 1) < 0 || dup2(side, 2) < 0) _exit(126);
    if (chdir(folder.work.c_str()) != 0) _exit(126);
    alarm(30);
    std::vector<char*> argv = {program.data()};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return run;
}

// "abcd.89s" as the file layout describes it, built field by field; the
// checksum is the plain sum of the bytes from the variable size through the
// end tag.
inline std::string ExpectedCalcFile(const std::string& level, int64_t levelCount) {
  uint32_t n = static_cast<uint32_t>(level.size());
  std::string file = "**TI92P*";
  file += std::string("\x01\x00", 2);
  file += std::string("main\0\0\0\0", 8);
  file += std::string(40, '\0');
  file += std::string("\x01\x00", 2);
  file += std::string("\x52\x00\x00\x00", 4);
  file += std::string("abcd\0\0\0\0", 8);
  file += std::string("\x0C\x00\x00\x00", 4);
  uint32_t fileSize = n + 98;
  for (int i = 0; i < 4; ++i) file += static_cast<char>(fileSize >> (8 * i));
  file += std::string("\xA5\x5A\0\0\0\0", 6);
  uint32_t variableSize = n + 8;
  file += static_cast<char>(variableSize >> 8);
  file += static_cast<char>(variableSize & 0xFF);
  file += std::string("\x00\x17vmr", 5);
  file += static_cast<char>(levelCount & 0xFF);
  file += level;
  file += std::string("\x00\x2D", 2);
  uint32_t sum = 0;
  for (size_t i = 0x56; i < file.size(); ++i) sum += static_cast<uint8_t>(file[i]);
  file += static_cast<char>(sum & 0xFF);
  file += static_cast<char>((sum >> 8) & 0xFF);
  return file;
}

}  // namespace converter_test
