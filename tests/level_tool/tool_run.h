// Runs the shipped level tool in a folder of its own and reads what it wrote.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace level_tool_test {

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

// Runs "level-tool ARGUMENTS" in the folder; arguments are given as the
// shell would take them. `environment` goes before the command.
inline ToolResult RunTool(const Folder& folder, const std::string& arguments, const std::string& environment = "") {
  const std::string command = "cd '" + folder.path + "' && " + environment + " timeout -s KILL 120 '" +
                              QUILLMOOR_LEVEL_TOOL_PATH "' " + arguments + " >'" + folder.path + "/.out' 2>'" +
                              folder.path + "/.err'";
  ToolResult result;
  const int status = std::system(command.c_str());
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(folder.path + "/.out");
  result.err = ReadText(folder.path + "/.err");
  std::filesystem::remove(folder.path + "/.out");
  std::filesystem::remove(folder.path + "/.err");
  return result;
}

}  // namespace level_tool_test
