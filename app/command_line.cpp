#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_format.h"
#include "level/level_settings.h"
#include "level/level_targets.h"
#include "level/recovery_copy.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

std::string refusal;

// A refusal as the start-up refusals read: the reason, "FAILED", and the way
// out after a blank line.
const char* Refuse(const std::string& reason, const std::string& wayOut = "") {
  refusal = reason + " FAILED";
  if (!wayOut.empty()) refusal += "\n\n" + wayOut;
  return refusal.c_str();
}

// Names in the reason, which a box shows in 127 characters.
constexpr size_t kShownLimit = 56;

std::string Quoted(const std::string& name) { return QuoteForMessage(name, kShownLimit); }
std::string Shown(const std::string& name) { return ShowForMessage(name, kShownLimit); }

// The folder part and the last part of a path. A root keeps its separator
// ("/", "C:\"), so that entering it enters the root.
void SplitPath(const std::string& path, std::string& folder, std::string& last) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  last = path.substr(start);
  folder = start == 0 ? "." : path.substr(0, start);
  while (folder.size() > 1 && IsPathSeparator(folder.back()) && !(folder.size() == 3 && folder[1] == ':')) {
    folder.pop_back();
  }
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && EqualIgnoringAsciiCase(text.substr(text.size() - ending.size()), ending);
}

// NAME.recovered.lvl or NAME.recovered.N.lvl: a recovery copy the editor
// moved out of the way because it was not a level of the folder's width.
bool IsMovedRecoveryCopy(const std::string& name) {
  if (!EndsWithIgnoringCase(name, ".lvl")) return false;
  std::string stem = name.substr(0, name.size() - 4);
  size_t dot = stem.rfind(".recovered");
  if (dot == std::string::npos || dot == 0) return false;
  std::string number = stem.substr(dot + 10);
  if (number.empty()) return true;
  if (number.size() < 2 || number[0] != '.') return false;
  for (size_t i = 1; i < number.size(); ++i) {
    if (DigitValue(number[i], 10) < 0) return false;
  }
  return true;
}

// The width of the level the file holds, or 0 when it is no well-formed level.
int32_t LevelWidthOf(const std::string& path) {
  std::FILE* file = OpenFileStream(path.c_str(), "rb");
  if (file == nullptr) return 0;
  int32_t width = 0;
  if (std::fseek(file, -1, SEEK_END) == 0) {
    long size = std::ftell(file) + 1;
    int last = std::getc(file);
    if (size > 0 && last != EOF) width = WellFormedLevelWidth(size, last);
  }
  std::fclose(file);
  return width > 0 ? width : 0;
}

// What the folder's length.txt says the level is, in a message.
std::string NamedLevel(const char* name) {
  return (SettingsFileWasMissing() ? "without a length.txt, the level there is " : "length.txt names ") +
         QuoteForMessage(name, kShownLimit);
}

const char* RefuseOtherLevel(const std::string& last, const std::string& path, const char* name, int32_t width) {
  int32_t fileWidth = LevelWidthOf(path);
  std::string line = (fileWidth > 0 ? std::to_string(fileWidth) : std::string("the width in columns, then")) + " " +
                     ShowForMessage(last, std::string::npos);
  std::string settings = SettingsFileWasMissing() ? "make a length.txt beside it that holds"
                                                  : "put in its length.txt, in place of \"" + std::to_string(width) +
                                                        " " + ShowForMessage(name, std::string::npos) + "\",";
  return Refuse(Shown(last) + " is not the level of its folder: " + NamedLevel(name),
                "To edit " + ShowForMessage(last, std::string::npos) + ", " + settings + " the line: " + line);
}

const char* RefuseMovedCopy(const std::string& last, const std::string& path, const char* name, int32_t width) {
  int32_t fileWidth = LevelWidthOf(path);
  std::string what =
      fileWidth > 0 ? "It is a level of " + std::to_string(fileWidth) + " columns, not " + std::to_string(width) + "."
                    : "It is not a level of " + std::to_string(width) + " columns.";
  std::string widthStep = fileWidth > 0 && fileWidth != width
                              ? ", and put its width, " + std::to_string(fileWidth) + ", in length.txt"
                              : "";
  return Refuse(Shown(last) + " is a recovery copy the editor moved aside, not the level",
                what + " To put it back, keep a copy of " + ShowForMessage(name, std::string::npos) + ", then copy " +
                    ShowForMessage(last, std::string::npos) + " over it" + widthStep + ". " +
                    KitCommand(KitProgram::LevelTool) + " info " + QuoteForShell(last) + " shows what it holds.");
}

// Back to the folder the editor was started in, after a refusal.
void ReturnTo(const std::string& here) {
  if (!here.empty() && !ChangeFolder(here)) PrintText(stderr, "Quillmoor: %s\n", std::strerror(errno));
}

}  // namespace

const char* ReadEditorCommandLine(int argc, const char* const* argv, std::string& argument) {
  argument.clear();
  bool optionsEnded = false;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (word == "--help" || word == "--version")) {
      return Refuse(word + " is answered alone: " + ThisProgramName() + " " + word);
    }
    if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      return Refuse("unknown option " + Quoted(word) + "; see \"" + ThisProgramName() + " --help\"",
                    "A folder or file whose name begins with \"-\" comes after \"--\": " + ThisProgramName() + " -- " +
                        QuoteForShell(word));
    }
    if (named) {
      return Refuse(Quoted(word) + " is a second level folder or file: the editor opens one",
                    "Start an editor for each level.");
    }
    argument = word;
    named = true;
  }
  if (named && argument.empty()) return Refuse("an empty name is no level folder");
  return nullptr;
}

const char* EnterLevelFolder(const std::string& given) {
  // "forest/" is the folder "forest", and a message names it so.
  std::string argument = given;
  while (argument.size() > 1 && IsPathSeparator(argument.back()) && !(argument.size() == 3 && argument[1] == ':')) {
    argument.pop_back();
  }
  EntryInfo info;
  if (!ReadEntryFollowed(argument.c_str(), info)) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      // A name without an ending may be a level folder still to make.
      std::string folder, last;
      SplitPath(argument, folder, last);
      std::string make = last.find('.') == std::string::npos
                             ? " To make a new level folder there: " + KitCommand(KitProgram::LevelTool) + " new " +
                                   QuoteForShell(argument)
                             : "";
      return Refuse(Quoted(argument) + " does not exist", "Check the name." + make);
    }
    return Refuse(Quoted(argument) + " can't be reached (" + std::strerror(error) + ")");
  }
  if (info.folder) {
    if (!ChangeFolder(argument)) {
      return Refuse("the folder " + Quoted(argument) + " can't be opened (" + std::strerror(errno) + ")");
    }
    return nullptr;
  }
  std::string folder, last;
  SplitPath(argument, folder, last);
  if (!info.regular) {
    return Refuse(Shown(last) + " is " + (info.special != nullptr ? info.special : "not a regular file") +
                  ", not a file of a level");
  }
  const char* role = KitFileRole(last);
  const std::string here = CurrentFolder();
  const std::string resolved = ResolvedPath(argument);
  if (!ChangeFolder(folder)) {
    return Refuse("the folder of " + Quoted(argument) + " can't be opened (" + std::strerror(errno) + ")");
  }
  if (role != nullptr && EqualIgnoringAsciiCase(last, "abcd.89s")) {
    // The level tool's command as it is typed in that folder, where unpack
    // writes the level length.txt names.
    const char* refused =
        Refuse(Shown(last) + " is the calculator file the converter writes, not a level",
               "Open the level it was packed from instead: its folder, its length.txt or the level file. To get the "
               "level back out of it, in its folder: " +
                   KitCommand(KitProgram::LevelTool) + " unpack " + QuoteForShell(last));
    ReturnTo(here);
    return refused;
  }
  // length.txt, EX.BMP and EDIT.BMP belong to the folder's level.
  if (role != nullptr) return nullptr;
  int32_t width = 0;
  char name[kLevelFileNameSize] = {};
  const bool isLevel = EndsWithIgnoringCase(last, ".lvl");
  if (ReadLevelSettings(width, name) != nullptr) {
    // A level beside a length.txt that can't be read: the start says why.
    if (isLevel) return nullptr;
    name[0] = 0;
  } else if (!resolved.empty()) {
    const std::string level = ResolvedPath(name);
    // The copy lies beside the file at the end of the level's links.
    std::string target = LevelTargetPath(name);
    if (target.empty()) target = name;
    std::string targetFolder, targetLast;
    SplitPath(target, targetFolder, targetLast);
    const std::string copy = ResolvedPath(JoinPath(targetFolder, ("." + targetLast + kRecoveryCopyEnding).c_str()));
    // The level, or its recovery copy, which the start offers.
    if ((!level.empty() && SamePath(resolved, level)) || (!copy.empty() && SamePath(resolved, copy))) return nullptr;
  }
  const char* refused = nullptr;
  if (name[0] != 0 && IsMovedRecoveryCopy(last)) {
    refused = RefuseMovedCopy(last, last, name, width);
  } else if (name[0] != 0 && isLevel) {
    refused = RefuseOtherLevel(last, last, name, width);
  } else {
    std::string level = name[0] != 0 ? " (here " + QuoteForMessage(name, std::string::npos) + ")" : "";
    refused =
        Refuse(Shown(last) + " is not a file of a level",
               "The editor opens a level folder, or its length.txt, EX.BMP, EDIT.BMP or level file" + level + ".");
  }
  ReturnTo(here);
  return refused;
}
