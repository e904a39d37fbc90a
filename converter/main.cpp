#include <cstdio>
#include <cstring>

#include "converter/converter.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/system_text.h"

namespace {

constexpr char kHelp[] =
    "Usage: converter\n"
    "Packs a level file into \"abcd.89s\" in the current folder, for the calculator.\n"
    "It asks for the level file's name and the number of levels; the answers may\n"
    "also come on standard input:  printf 'vmr.lvl\\n1\\n' | converter\n"
    "converter --version prints the version.\n"
    "Copyright the Quillmoor developers; MIT licence (see LICENSE).\n";

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Arguments(argc, argv);
  // The dialogue's bytes are the same on every system.
  UseBinaryStandardStreams();
  // The dialogue asks for everything; only a lone --help or --version is
  // answered, every other command line is ignored.
  int status = 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    // Help under the name it was started as: quillmoor-converter where installed.
    PutText(
        argv[1][2] == 'h' ? HelpUnderName(kHelp, "converter", argv[0]).c_str() : "converter " QUILLMOOR_VERSION "\n",
        stdout);
    status = std::fflush(stdout) == 0 ? 0 : 1;
  } else {
    status = RunConverter(stdin, stdout, stderr);
  }
  // Started by a double-click, the window would close before the result
  // can be read.
  KeepOwnConsoleOpen();
  return status;
}
