#include <cstdio>
#include <cstring>
#include <string>

#include "converter/converter.h"
#include "level/file_names.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

constexpr char kHelp[] =
    "Usage: converter [LEVEL [COUNT]]\n"
    "Packs the level file LEVEL into \"abcd.89s\" beside it, for the calculator;\n"
    "COUNT is the number of levels it holds (1 for a level of the editor).\n"
    "What is not given is asked for; without LEVEL it asks for the level file\n"
    "and writes \"abcd.89s\" into the current folder. A name with blanks goes in\n"
    "double quotes, on the command line and in the answer. A level file dropped\n"
    "on the program is LEVEL.\n"
    "    converter vmr.lvl 1\n"
    "The answers may also come on standard input:\n"
    "    printf 'vmr.lvl\\n1\\n' | converter          (a shell)\n"
    "    (echo vmr.lvl& echo 1) | converter         (cmd on Windows)\n"
    "converter --help shows this text, converter --version the version.\n"
    "Copyright the Quillmoor developers; MIT licence (see LICENSE).\n";

int Usage(const std::string& problem) {
  PrintText(stderr, "%s: %s; see \"%s --help\"\n", ThisProgramName().c_str(), problem.c_str(),
            ThisProgramName().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Arguments(argc, argv);
  // The dialogue's bytes are the same on every system.
  UseBinaryStandardStreams();
  NameThisProgram(argv[0], "converter");
  int status = 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    // Help under the name it was started as: quillmoor-converter where installed.
    PutText(argv[1][2] == 'h' ? HelpUnderName(kHelp, "converter", argv[0]).c_str()
                              : (ThisProgramName() + " " QUILLMOOR_VERSION "\n").c_str(),
            stdout);
    status = std::fflush(stdout) == 0 ? 0 : 1;
  } else {
    ConverterArguments given;
    given.console = InputIsConsole();
    bool optionsEnded = false;
    int names = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
      const char* word = argv[i];
      if (!optionsEnded && std::strcmp(word, "--") == 0) {
        optionsEnded = true;
      } else if (!optionsEnded && word[0] == '-' && word[1] != 0 && !(word[1] >= '0' && word[1] <= '9')) {
        // A negative count is a count (and refused as one), not an option.
        status = Usage("unknown option " + QuoteForMessage(word));
      } else if (++names == 1) {
        given.levelName = word;
      } else if (names == 2) {
        given.levelCount = word;
      } else {
        status = Usage("it takes a level file and the number of levels, not " + QuoteForMessage(word));
      }
    }
    if (status == 0) status = RunConverter(stdin, stdout, stderr, given);
  }
  // Started by a double-click, or with a level dropped on it, the window
  // would close before the result can be read.
  KeepOwnConsoleOpen();
  return status;
}
