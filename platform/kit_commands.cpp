#include "platform/kit_commands.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/file_system.h"
#include "platform/system_text.h"

namespace {

std::string thisName;

struct KitProgramNames {
  const char* built;        // its name as built, and in the zip without ".exe"
  const char* buildFolder;  // its folder in the build tree
};

constexpr KitProgramNames kNames[] = {{"editor", "app"}, {"converter", "converter"}, {"level-tool", "level_tool"}};
constexpr char kInstalledPrefix[] = "quillmoor-";

bool IsProgramFile(const std::string& path) {
  EntryInfo entry;
  if (!ReadEntryFollowed(path.c_str(), entry) || !entry.regular) return false;
  // Windows runs a program whatever its bits say; a shell skips a file it
  // may not run.
  return kWindowsFileNames || (entry.mode & 0111) != 0;
}

// The first program of that name where the system looks for a bare name
// typed at a prompt: on Windows the current folder first, then the PATH.
std::string FoundByName(const std::string& name) {
  if (kWindowsFileNames && IsProgramFile(name)) return name;
  const std::string list = EnvironmentValue("PATH");
  if (list.empty()) return "";
  const char separator = kWindowsFileNames ? ';' : ':';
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
  std::string here = CurrentFolder();
  if (here.empty()) return resolved;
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
  std::string shown = folder;
  const std::string here = IsAbsolutePath(folder) ? "" : CurrentFolder();
  if (IsAbsolutePath(folder) || !here.empty()) {
    // Only the text is worked on, as UTF-8: the library's plain char form
    // of a path would be the ANSI code page's on Windows.
    const std::string whole = here.empty() ? folder : JoinPath(here, folder.c_str());
    const std::u8string normal =
        std::filesystem::path(std::u8string(whole.begin(), whole.end())).lexically_normal().u8string();
    shown.assign(normal.begin(), normal.end());
  }
  while (shown.size() > 1 && IsPathSeparator(shown.back()) && !(shown.size() == 3 && shown[1] == ':')) {
    shown.pop_back();
  }
  if (kWindowsFileNames) return shown;
  std::string homeFolder = EnvironmentValue("HOME");
  if (homeFolder.empty() || homeFolder[0] != '/') return shown;
  while (homeFolder.size() > 1 && homeFolder.back() == '/') homeFolder.pop_back();
  if (homeFolder == "/") return shown;
  if (shown == homeFolder) return "~";
  if (shown.starts_with(homeFolder + "/")) return "~" + shown.substr(homeFolder.size());
  return shown;
}
