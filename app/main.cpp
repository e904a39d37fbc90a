#include <cstdio>
#include <cstring>
#include <string>

#include "app/application.h"
#include "edit/controls.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "platform/system_text.h"

namespace {

constexpr char kHelpHead[] =
    "Usage: editor\n"
    "Edits the level in the current folder: length.txt gives the level's width in\n"
    "columns and the level file's name (vmr.lvl without one), EX.BMP is the tile\n"
    "sheet and EDIT.BMP the cursor and the other images of the program. The level\n"
    "is saved when it quits. QUILLMOOR_WINDOWED=1 starts it in a window.\n";
constexpr char kHelpTail[] =
    "editor --version prints the version.\n"
    "Copyright the Quillmoor developers; MIT licence (see LICENSE).\n";

// The controls come from their table, between blank lines: the launcher
// prints them from the "Controls:" line to the blank line after them.
std::string Help(const char* argv0) {
  return HelpUnderName(kHelpHead, "editor", argv0) + "\n" + ControlsHelp() + "\n" +
         HelpUnderName(kHelpTail, "editor", argv0);
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Arguments(argc, argv);
  // Notices end in "\n" on every system.
  UseBinaryStandardStreams();
  // The editor takes no command line, everything comes from its files; only
  // a lone --help or --version is answered.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    // Help under the name it was started as: quillmoor-editor where installed.
    return ShowCommandLineAnswer(argv[1][2] == 'h' ? Help(argv[0]).c_str() : "editor " QUILLMOOR_VERSION "\n");
  }
  editorProgramName = argv[0];
  SendNoticesToLogWhenDetached();
  int status = InitPlatform();
  if (status != 0) return status;
  status = WinMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWNORMAL);
  ShutdownPlatform();
  return status;
}
