// quillmoor-send: sends a level's calculator file to the calculator. The
// level tool's send command checks the file and runs this program, under
// its own name, so that its messages name the command the user typed.
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/calc_file.h"
#include "level/file_names.h"
#include "level_tool/send/calc_link.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"

namespace {

// main changes this text before printing it: HelpUnderName is given the name quillmoor-send to
// work on, and the example line is found by its exact start, a newline, two blanks and "level-tool
// send ". Reword that line and the search finds nothing, so the name there stays as typed here.
constexpr char kHelp[] =
    "usage: quillmoor-send [--cable NAME] [--port N] [--calc MODEL] [--] FILE.89s\n"
    "Sends a level's calculator file (abcd.89s, as the converter writes it) to a\n"
    "TI-89, TI-89 Titanium, TI-92 Plus or Voyage 200 through a link cable. The\n"
    "level tool's send runs this program:\n"
    "  level-tool send FILE.89s\n"
    "The file is checked as the level tool's unpack checks it; one it would\n"
    "refuse is never sent.\n"
    "  --cable NAME   SilverLink, USB (the TI-89 Titanium's own cable), BlackLink,\n"
    "                 GrayLink, parallel, TiEmu (an emulator's virtual link), VTi;\n"
    "                 without it, a SilverLink or Titanium cable plugged in by USB\n"
    "  --port N       1 to 4: which of the cables of that kind (1 unless given)\n"
    "  --calc MODEL   TI-89, TI-89T, TI-92+ or V200; without it a TI-89, or a\n"
    "                 Titanium on its own USB cable\n"
    "Exit status: 0 sent, 2 not sent.\n"
    "  quillmoor-send --help      this text\n"
    "  quillmoor-send --version   the version\n"
    "Copyright the Quillmoor developers; MIT licence (see LICENSE). As built, it\n"
    "links libticalcs2, libticables2 and libtifiles2 (GNU GPL version 2 or later),\n"
    "so this program as a whole is under the GNU GPL; see the package's copyright.\n";

// Decides two things in main: whether an option may take the following word, and whether it is
// known at all. A new option needs an entry here as well as a branch there. --help and --version
// are not listed, so beside other arguments they are refused as unknown.
bool TakesValue(const std::string& option) { return option == "--cable" || option == "--port" || option == "--calc"; }

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr, "quillmoor-send");
  // The level tool beside it under its name there: quillmoor-level-tool
  // beside quillmoor-send, level-tool beside the built send.
  NameThisProgram(argc > 0 ? argv[0] : nullptr, "send");
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::string help = HelpUnderName(kHelp, "quillmoor-send", argv[0]);
    // The match starts at the newline, so at + 3 skips it and the two blanks, and 10 is the length
    // of "level-tool".
    const size_t at = help.find("\n  level-tool send ");
    if (at != std::string::npos) help.replace(at + 3, 10, KitProgramName(KitProgram::LevelTool));
    std::fputs(help.c_str(), stdout);
    // The text may still sit in the buffer, so a failed write, as on a full disk, can show only at
    // this flush.
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program.c_str(), QUILLMOOR_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  LinkRequest request;
  std::string name;
  bool optionsEnded = false;
  std::string refusal;
  // The first refusal ends the loop, so it is the one the user reads.
  for (int i = 1; i < argc && refusal.empty(); ++i) {
    std::string word = argv[i];
    // After "--" a name such as "-a.89s" counts as a file. A lone "-" does so anywhere, as an
    // option needs more than one character.
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      std::string value;
      // "--port=2" is cut into "--port" and "2"; "--port=" leaves the value empty and is refused
      // below.
      size_t equals = word.find('=');
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
        word.erase(equals);
      } else if (TakesValue(word) && i + 1 < argc) {
        // The next word is taken whatever it looks like, even "--" or another option.
        value = argv[++i];
      }
      if (!TakesValue(word)) {
        refusal = "unknown option " + QuoteForMessage(word) + "; see \"" + program + " --help\"";
      } else if (value.empty()) {
        refusal = word + " needs a value";
      } else if (word == "--cable") {
        request.cableName = value;
      } else if (word == "--calc") {
        request.calcModel = value;
      } else if (value.size() == 1 && value[0] >= '1' && value[0] <= '4') {
        // One character from '1' to '4' becomes its number, '3' giving 3; "03" and "12" are
        // refused. Without --port the request keeps 0.
        request.port = value[0] - '0';
      } else {
        refusal = "--port needs a port number from 1 to 4, not " + QuoteForMessage(value);
      }
    } else if (name.empty()) {
      name = word;
    } else {
      refusal = "send takes one calculator file";
    }
  }
  if (refusal.empty() && name.empty()) refusal = "send needs one calculator file, such as abcd.89s";
  CalcFile file;
  if (refusal.empty()) {
    refusal = ReadCalcFile(name, file);
    if (!refusal.empty()) refusal += "; nothing is sent";
  }
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), ShowForMessage(refusal, std::string::npos).c_str());
    return 2;
  }
  return SendCalcFile(file, request, program, stderr);
}
