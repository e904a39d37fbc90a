#include "platform/kit_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace {

std::string thisName;

struct KitProgramNames {
  const char* built;        // its name as built, and in the zip without ".exe"
  const char* buildFolder;  // its folder in the build tree
};

constexpr KitProgramNames kNames[] = {{"editor", "app"}, {"converter", "converter"}, {"level-tool", "level_tool"}};
constexpr char kInstalledPrefix[] = "quillmoor-";

bool IsProgramFile(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  // Windows runs a program whatever its bits say; a shell skips a file it
  // may not run.
  using std::filesystem::perms;
  return kWindowsFileNames ||
         (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
}

// The first program of that name where the system looks for a bare name
// typed at a prompt: on Windows the current folder first, then the PATH.
std::string FoundByName(const std::string& name) {
  if (kWindowsFileNames && IsProgramFile(name)) return name;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const char separator = kWindowsFileNames ? ';' : ':';
  std::string list = path;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    // An empty entry is the current folder, which a user can't count on.
    if (!folder.empty() && IsAbsolutePath(folder)) {
      std::string candidate = JoinPath(folder, name.c_str());
      if (IsProgramFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool SameFile(const std::string& a, const std::string& b) {
  std::string resolvedA = ResolvedPath(a), resolvedB = ResolvedPath(b);
  return !resolvedA.empty() && !resolvedB.empty() && SamePath(resolvedA, resolvedB);
}

// The path of a file as typed from the current folder: below it, relative.
std::string PathFromHere(const std::string& resolved) {
  std::error_code error;
  std::string here = std::filesystem::current_path(error).string();
  if (error || here.empty()) return resolved;
  if (!IsPathSeparator(here.back())) here += kWindowsFileNames ? '\\' : '/';
  if (resolved.size() > here.size() && SamePath(resolved.substr(0, here.size() - 1), here.substr(0, here.size() - 1)) &&
      IsPathSeparator(resolved[here.size() - 1])) {
    std::string relative = resolved.substr(here.size());
    bool hasSeparator = false;
    for (char c : relative) hasSeparator = hasSeparator || IsPathSeparator(c);
    // A POSIX shell runs a bare name only from the PATH.
    return hasSeparator || kWindowsFileNames ? relative : "./" + relative;
  }
  return resolved;
}

bool PlainShellCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(kWindowsFileNames ? "_-.:\\/" : "_-.,:/+=@%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

void NameThisProgram(const char* argv0, const char* builtName) { thisName = ProgramName(argv0, builtName); }

const std::string& ThisProgramName() { return thisName; }

std::string NoticeName() {
  std::string name = thisName.starts_with(kInstalledPrefix) ? thisName.substr(sizeof kInstalledPrefix - 1) : thisName;
  return name.empty() || name == kNames[static_cast<int>(KitProgram::Editor)].built ? "Quillmoor" : thisName;
}

std::string KitProgramName(KitProgram program) {
  bool installed = thisName.starts_with(kInstalledPrefix);
  return (installed ? kInstalledPrefix : "") + std::string(kNames[static_cast<int>(program)].built) +
         (kWindowsFileNames ? ".exe" : "");
}

std::string KitCommand(KitProgram program) {
  const KitProgramNames& names = kNames[static_cast<int>(program)];
  std::string name = KitProgramName(program);
  // Beside this program, as installed or unpacked; else in its own folder of
  // the build tree; else, from the kit's own folder of programs (where the
  // level tool's picture program is installed), in the commands' folder.
  std::string found;
  std::string folder = ProgramFolder();
  if (!folder.empty()) {
    std::string beside = JoinPath(folder, name.c_str());
    std::string built = JoinPath(JoinPath(JoinPath(folder, ".."), names.buildFolder), name.c_str());
    std::string commands = JoinPath(JoinPath(folder, QUILLMOOR_COMMANDS_FROM_KIT_PROGRAMS), name.c_str());
    if (IsProgramFile(beside)) {
      found = ResolvedPath(beside);
    } else if (IsProgramFile(built)) {
      found = ResolvedPath(built);
    } else if (IsProgramFile(commands)) {
      found = ResolvedPath(commands);
    }
  }
  if (found.empty()) return name;
  std::string byName = FoundByName(name);
  if (!byName.empty() && SameFile(byName, found)) return name;
  return QuoteForShell(PathFromHere(found));
}

std::string QuoteForShell(const std::string& word) {
  bool plain = !word.empty();
  bool control = false;
  for (unsigned char c : word) {
    plain = plain && PlainShellCharacter(c);
    control = control || c < 0x20 || c == 0x7F;
  }
  if (plain) return word;
  // Windows names hold no double quote and no control byte.
  if (kWindowsFileNames) return "\"" + word + "\"";
  std::string quoted = control ? "$'" : "'";
  for (unsigned char c : word) {
    if (control && (c < 0x20 || c == 0x7F)) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      quoted += escape;
    } else if (c == '\'') {
      quoted += control ? "\\'" : "'\\''";
    } else if (c == '\\' && control) {
      quoted += "\\\\";
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "'";
}

std::string ShowFolderForUser(const std::string& folder) {
  std::error_code error;
  std::string shown = std::filesystem::absolute(folder, error).lexically_normal().string();
  if (error) shown = folder;
  while (shown.size() > 1 && IsPathSeparator(shown.back()) && !(shown.size() == 3 && shown[1] == ':')) {
    shown.pop_back();
  }
  if (kWindowsFileNames) return shown;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return shown;
  std::string homeFolder = home;
  while (homeFolder.size() > 1 && homeFolder.back() == '/') homeFolder.pop_back();
  if (homeFolder == "/") return shown;
  if (shown == homeFolder) return "~";
  if (shown.starts_with(homeFolder + "/")) return "~" + shown.substr(homeFolder.size());
  return shown;
}
