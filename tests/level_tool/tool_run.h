// Runs the shipped level tool in a folder of its own and reads what it wrote.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace level_tool_test {

// The tool under test is the Windows one, run under wine.
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
constexpr bool kUnderWine = true;
#else
constexpr bool kUnderWine = false;
#endif

inline std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A fresh folder, removed at the end.
struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/quillmoor-tool-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string At(const std::string& name) const { return path + "/" + name; }
};

struct ToolResult {
  int exitStatus = -1;
  std::string out, err;
};

// Runs "PROGRAM ARGUMENTS" in the folder; the program (quoted as need be)
// and its arguments are given as the shell would take them. `environment`
// goes before the command.
inline ToolResult RunProgram(const Folder& folder, const std::string& program, const std::string& arguments,
                             const std::string& environment = "") {
  const std::string command = "cd '" + folder.path + "' && " + environment + " timeout -s KILL 120 " + program + " " +
                              arguments + " >'" + folder.path + "/.out' 2>'" + folder.path + "/.err'";
  ToolResult result;
  const int status = std::system(command.c_str());
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(folder.path + "/.out");
  result.err = ReadText(folder.path + "/.err");
  std::filesystem::remove(folder.path + "/.out");
  std::filesystem::remove(folder.path + "/.err");
  return result;
}

#ifdef QUILLMOOR_LEVEL_TOOL_PATH
// Runs "level-tool ARGUMENTS" in the folder.
inline ToolResult RunTool(const Folder& folder, const std::string& arguments, const std::string& environment = "") {
  return RunProgram(folder, "'" QUILLMOOR_LEVEL_TOOL_PATH "'", arguments, environment);
}
#endif

// The program, as RunProgram takes it, run as an ordinary user, whom the
// permission bits bind (root may list a folder of mode 333): the tests' own
// user when it is not root, else uid and gid 65534 through setpriv, on a
// copy of the program in the folder (the build tree may lie where that user
// can't reach), with the folder open to that user. Empty, with the reason
// in skip, when that can't be done.
inline std::string AsOrdinaryUser(const Folder& folder, const std::string& program, std::string& skip) {
  if (geteuid() != 0) return "'" + program + "'";
  if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
    skip = "running as root, and setpriv (util-linux) is missing to run the program as another user";
    return "";
  }
  namespace fs = std::filesystem;
  const std::string copy = folder.At(".bin/" + fs::path(program).filename().string());
  std::error_code error;
  fs::create_directory(folder.At(".bin"), error);
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  fs::permissions(folder.path, fs::perms::all, error);
  fs::permissions(folder.At(".bin"), fs::perms::all, error);
  fs::permissions(copy, fs::perms::all, error);
  if (error) {
    skip = "the program could not be copied for another user: " + error.message();
    return "";
  }
  return "setpriv --reuid=65534 --regid=65534 --clear-groups '" + copy + "'";
}

}  // namespace level_tool_test
