/*
 * Turns the command line into a ToolOptions. ParseToolOptions finds the command in a table, then
 * walks the remaining words once: a word is kept as a file, or passes as an option through the
 * checks for known, allowed and value before ApplyOption stores it. The first problem ends the
 * walk with its message, and options may be partly filled by then. What depends on the whole line,
 * the number of files and the output name of picture, is judged after the walk, because files and
 * options may be mixed in any order.
 */
#include "level_tool/tool_options.h"

#include <cstring>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level_tool/level_report.h"
#include "level_tool/sheet_colour.h"
#include "platform/file_system.h"

namespace {

// Both file counts are inclusive; ParseToolOptions compares them with the files gathered once all
// words are read.
struct CommandName {
  const char* name;
  ToolCommand command;
  size_t fewestFiles;
  size_t mostFiles;
};

// Help and Version have no row, since ParseToolOptions settles them before it searches here. The
// message for an unknown command spells the names out by itself, so a new row has to be added
// there too.
constexpr CommandName kCommands[] = {
    {"picture", ToolCommand::Picture, 0, 1},
    {"info", ToolCommand::Info, 0, 1},
    {"diff", ToolCommand::Diff, 2, 2},
    {"text", ToolCommand::Text, 1, 1},
    {"new", ToolCommand::New, 1, 1},
    {"sheet", ToolCommand::Sheet, 1, 1},
    {"unpack", ToolCommand::Unpack, 1, 1},
    {"send", ToolCommand::Send, 1, 1},
    {"export-tmx", ToolCommand::ExportTmx, 0, 1},
    {"import-tmx", ToolCommand::ImportTmx, 1, 1},
};

// A whole decimal number from low to high, nothing around it.
bool ReadNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  // Nine digits make at most 999999999, which fits in int32_t, so the sum below can't overflow.
  // Leading zeros count as digits: 0000000001 is refused.
  if (text.empty() || text.size() > 9) return false;
  int32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return false;
  // Stored last, so a refused text leaves the caller's value as it was.
  value = number;
  return true;
}

bool ReadColumns(const std::string& text, ToolOptions& options) {
  // Splits at the first colon: 0:18 gives 0 and 18, while 1:2:3 leaves "2:3" for the second
  // number, which ReadNumber refuses. The order of the two columns is left to ApplyOption.
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  return ReadNumber(text.substr(0, colon), 0, kMaxLevelWidth - 1, options.firstColumn) &&
         ReadNumber(text.substr(colon + 1), 0, kMaxLevelWidth - 1, options.lastColumn);
}

bool AllowedFor(const std::string& option, ToolCommand command) {
  // The two map commands list their whole sets of options first and return. Without this, the
  // general rule for --width further down would accept it for import-tmx.
  if (command == ToolCommand::ImportTmx) {
    return option == "-o" || option == "--output" || option == "--layer" || option == "--length";
  }
  if (command == ToolCommand::ExportTmx) {
    return option == "-o" || option == "--output" || option == "--width" || option == "--layer-format";
  }
  if (option == "--width") return command != ToolCommand::Unpack && command != ToolCommand::Send;
  if (option == "-o" || option == "--output")
    return command == ToolCommand::Picture || command == ToolCommand::Sheet || command == ToolCommand::Unpack;
  if (option == "--cable" || option == "--port" || option == "--calc") return command == ToolCommand::Send;
  if (option == "--json") return command == ToolCommand::Info;
  if (option == "--any-file") return command == ToolCommand::Text;
  if (option == "--level") return command == ToolCommand::New;
  if (option == "--background") return command == ToolCommand::Sheet;
  return command == ToolCommand::Picture;  // --scale, --columns, --grid
}

// ParseToolOptions takes the following word as the value of an option named here. IsKnownOption
// builds on this list, so an option with a value that is missing here is refused as unknown.
bool TakesValue(const std::string& option) {
  return option == "-o" || option == "--output" || option == "--scale" || option == "--columns" ||
         option == "--width" || option == "--level" || option == "--background" || option == "--cable" ||
         option == "--port" || option == "--calc" || option == "--layer" || option == "--layer-format";
}

bool IsKnownOption(const std::string& option) {
  return TakesValue(option) || option == "--grid" || option == "--json" || option == "--any-file" ||
         option == "--length";
}

// Expects an option that has passed the checks in ParseToolOptions; for a flag, value is empty. A
// repeated option overwrites the earlier one: --scale 2 --scale 3 leaves 3.
std::string ApplyOption(const std::string& option, const std::string& value, ToolOptions& options) {
  if (option == "-o" || option == "--output") {
    // An empty value comes from --output= or an empty argument. It is refused because an empty
    // outputName means that no -o was given.
    if (value.empty()) return "-o needs a file name";
    options.outputName = value;
  } else if (option == "--scale") {
    // The range in the message is typed out, so it has to follow any change of the two constants.
    if (!ReadNumber(value, kMinPictureScale, kMaxPictureScale, options.scale)) {
      return "--scale needs a whole number from 1 to 8, not " + QuoteForMessage(value);
    }
  } else if (option == "--columns") {
    if (!ReadColumns(value, options)) {
      return "--columns needs two column numbers A:B (0-based, for example 0:18), not " + QuoteForMessage(value);
    }
    // Equal numbers pass, because both ends are included: 5:5 is one column.
    if (options.firstColumn > options.lastColumn) {
      return "--columns " + value + ": the first column comes after the last";
    }
    options.hasColumns = true;
  } else if (option == "--width") {
    if (!ReadNumber(value, kMinLevelWidth, kMaxLevelWidth, options.width)) {
      return "--width needs a whole number from 19 to 5453, not " + QuoteForMessage(value);
    }
    options.hasWidth = true;
  } else if (option == "--level") {
    if (value.empty()) return "--level needs a file name";
    options.levelName = value;
  } else if (option == "--background") {
    SheetColour colour;
    if (!ReadSheetColour(value, colour)) {
      return "--background needs a colour as #RRGGBB or R,G,B (#1E90FF or 30,144,255), not " + QuoteForMessage(value);
    }
    options.hasBackground = true;
    options.background[0] = colour.red;
    options.background[1] = colour.green;
    options.background[2] = colour.blue;
  } else if (option == "--cable") {
    if (value.empty()) return "--cable needs a cable's name";
    options.cableName = value;
  } else if (option == "--port") {
    // 0 can't be typed, so it keeps its meaning of no port given.
    if (!ReadNumber(value, 1, 4, options.port))
      return "--port needs a port number from 1 to 4, not " + QuoteForMessage(value);
  } else if (option == "--calc") {
    if (value.empty()) return "--calc needs a calculator model";
    options.calcModel = value;
  } else if (option == "--layer") {
    if (value.empty()) return "--layer needs the name of a tile layer";
    options.layerName = value;
    options.hasLayer = true;
  } else if (option == "--layer-format") {
    if (!ParseTiledLayerFormat(value, options.layerFormat)) {
      return "--layer-format needs csv, base64, zlib or gzip, not " + QuoteForMessage(value);
    }
  } else if (option == "--length") {
    options.length = true;
  } else if (option == "--grid") {
    options.grid = true;
  } else if (option == "--json") {
    options.json = true;
  } else if (option == "--any-file") {
    options.anyFile = true;
  }
  return "";
}

}  // namespace

std::string ParseToolOptions(int argc, const char* const* argv, ToolOptions& options) {
  // Starts from the defaults, so a struct used before carries no files or flags over.
  options = ToolOptions{};
  if (argc < 2) return "no command given; try \"" + ToolName() + " --help\"";
  // Help is looked for in the whole line before anything else is judged, so a line with a mistake
  // in it still gets help. The search stops at "--", after which -h is a file name. It doesn't
  // know about values: picture -o -h asks for help too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      options.command = ToolCommand::Help;
      return "";
    }
  }
  std::string first = argv[1];
  // Recognised just as the first word; after a command it is looked up as an option and refused as
  // unknown.
  if (first == "--version") {
    if (argc > 2) return "--version takes nothing after it";
    options.command = ToolCommand::Version;
    return "";
  }
  const CommandName* command = nullptr;
  for (const CommandName& candidate : kCommands) {
    if (first == candidate.name) command = &candidate;
  }
  if (command == nullptr) {
    return "unknown command " + QuoteForMessage(first) +
           "; the commands are picture, info, diff, text, new, sheet, unpack, send, export-tmx and import-tmx";
  }
  options.command = command->command;

  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    // A lone "-" and an empty word count as files, and so does every word after "--", which allows
    // file names that begin with a dash.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      options.files.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string option = word;
    std::string value;
    bool hasValue = false;
    size_t equals = word.find('=');
    // Splits long options at the first equals sign, so --output=a=b has the value a=b. The short
    // form has no such spelling: -o=a stays one word and is unknown.
    if (word.starts_with("--") && equals != std::string::npos) {
      option = word.substr(0, equals);
      value = word.substr(equals + 1);
      hasValue = true;
    }
    if (!IsKnownOption(option)) {
      return "unknown option " + QuoteForMessage(option) + "; see \"" + ToolName() + " --help\"";
    }
    // Comes before the value is fetched, so an option of another command is named as such even
    // when its value is missing too.
    if (!AllowedFor(option, options.command)) return option + " is not an option of " + command->name;
    if (TakesValue(option) && !hasValue) {
      if (i + 1 >= argc) return option + " needs a value";
      // The next word is the value whatever it looks like: -o - gives "-", and --scale --grid
      // hands "--grid" to ReadNumber, which refuses it. Advancing i keeps the word from being read
      // again as a file or an option. With --scale= this step is skipped and the value stays
      // empty.
      value = argv[++i];
    } else if (!TakesValue(option) && hasValue) {
      return option + " takes no value";
    }
    std::string refusal = ApplyOption(option, value, options);
    if (!refusal.empty()) return refusal;
  }

  size_t count = options.files.size();
  if (count < command->fewestFiles || count > command->mostFiles) {
    // One message per command serves both too few and too many files. The commands that reach the
    // default accept none, so there the count can only be too high.
    switch (options.command) {
      case ToolCommand::Diff:
        return "diff needs two level files, A and B";
      case ToolCommand::Text:
        return "text needs one level file";
      case ToolCommand::New:
        return "new needs one folder, the level folder to make";
      case ToolCommand::Sheet:
        return "sheet needs one image, the drawing to make the tile sheet of (a PNG or BMP)";
      case ToolCommand::Unpack:
        return "unpack needs one calculator file, such as abcd.89s";
      case ToolCommand::Send:
        return "send needs one calculator file, such as abcd.89s";
      case ToolCommand::ImportTmx:
        return "import-tmx needs one map file, MAP.tmx";
      default:
        return std::string(command->name) + " takes at most one level file";
    }
  }
  if (options.command == ToolCommand::Picture && options.outputName.empty()) {
    return "picture needs -o OUT.png, the file to write";
  }
  return "";
}
