#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/application.h"
#include "app/command_line.h"
#include "edit/controls.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "platform/system_text.h"

namespace {

constexpr char kHelpHead[] =
    "Usage: editor [FOLDER | FILE]\n"
    "Edits the level in FOLDER, or in the folder of FILE (its length.txt, EX.BMP,\n"
    "EDIT.BMP or level file), else in the current folder: length.txt gives the\n"
    "level's width in columns and the level file's name (vmr.lvl without one),\n"
    "EX.BMP is the tile sheet and EDIT.BMP the cursor and the other images of the\n"
    "program. The level is saved when it quits. QUILLMOOR_WINDOWED=1 starts it in\n"
    "a window. A name that begins with \"-\" comes after \"--\".\n";
constexpr char kHelpTail[] =
    "editor --help shows this text, editor --version the version.\n"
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
  // Messages and hints name the programs as they were installed.
  NameThisProgram(argv[0], "editor");
  // Everything else comes from the level folder's files; a lone --help or
  // --version is answered.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    // Under the name it was started as: quillmoor-editor where installed.
    return ShowCommandLineAnswer(argv[1][2] == 'h' ? Help(argv[0]).c_str()
                                                   : (ThisProgramName() + " " QUILLMOOR_VERSION "\n").c_str());
  }
  SendNoticesToLogWhenDetached();
  int status = InitPlatform();
  if (status != 0) return status;
  // A refusal of the program that started the editor (the quillmoor
  // command, whose standard error a start from the menu never shows): the
  // box says it, and the editor ends before it opens any file.
  if (const std::string refusal = EnvironmentValue("QUILLMOOR_STARTUP_REFUSAL"); !refusal.empty()) {
    MessageBoxA(nullptr, refusal.c_str(), "Quillmoor", MB_OK | MB_ICONERROR);
    ShutdownPlatform();
    return 1;
  }
  // A command line the editor does not take is said where the user sees it,
  // like every refusal at start.
  std::string level;
  if (const char* refusal = ReadEditorCommandLine(argc, argv, level)) {
    MessageBoxA(nullptr, refusal, "Quillmoor", MB_OK | MB_ICONERROR);
    ShutdownPlatform();
    return 2;
  }
  status = WinMain(GetModuleHandleA(nullptr), nullptr, level.c_str(), SW_SHOWNORMAL);
  ShutdownPlatform();
  return status;
}
