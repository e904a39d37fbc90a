/*
 * Turns one command line into one command's run and its exit status. The program's name is set
 * first, because refusals, help and version text all show it; then the options are parsed, and a
 * refusal ends the run with status 2 before any command starts. Help and version are printed here,
 * while the other commands get the parsed options and both streams, and their status is returned
 * unchanged.
 */
#include "level_tool/level_tool.h"

#include "level_tool/level_report.h"
#include "level_tool/new_level.h"
#include "level_tool/send_command.h"
#include "level_tool/tiled_exchange.h"
#include "level_tool/tool_options.h"
#include "level_tool/unpack.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

// One string made of adjacent literals, so each line needs its own \n. The tool is written as
// level-tool throughout because HelpUnderName is given that word to put the started name in its
// place; a new line should spell it the same way. Limits and defaults such as --scale 1 to 8 or
// 100 columns are only restated here, so a change where they are applied needs one in this text
// too.
constexpr char kHelp[] =
    "usage: level-tool COMMAND [OPTIONS]\n"
    "\n"
    "  picture [LEVEL] -o OUT.png [--scale N] [--columns A:B] [--grid] [--width W]\n"
    "      the level drawn as the editor draws it, with the tiles of EX.BMP, as a PNG;\n"
    "      --scale 1 to 8, --columns A:B (0-based, inclusive), --grid a line over\n"
    "      the top and left edge of every cell\n"
    "  info [LEVEL] [--json] [--width W]\n"
    "      width, size on disk, whether the file is a well-formed level, cells per\n"
    "      tile, the first and last column holding a tile other than 0\n"
    "  diff A B [--width W]\n"
    "      the cells that differ, one line each; exit status 0 equal, 1 different\n"
    "  text LEVEL [--width W] [--any-file]\n"
    "      the level as text, one line per row (for git's diff.textconv); with\n"
    "      --any-file, a file that is not a well-formed level shows as its bytes\n"
    "  new FOLDER [--width W] [--level NAME]\n"
    "      a level folder for the editor: the demo's EX.BMP and EDIT.BMP, a\n"
    "      length.txt and NAME (vmr.lvl unless given), an empty level W columns\n"
    "      wide (100 unless given); it says the command that edits it. FOLDER\n"
    "      is made if need be; one that holds a kit file is refused\n"
    "  sheet IMAGE [-o EX.BMP] [--background COLOUR]\n"
    "      the tile sheet EX.BMP made from a drawing (a PNG or BMP of up to\n"
    "      640 x 480 pixels): transparent pixels become pure red, at most 254\n"
    "      other colours (more are reduced), palette entry 255 the background\n"
    "      (COLOUR #RRGGBB or R,G,B; else the commonest colour along the edges)\n"
    "  unpack FILE.89s [-o LEVEL]\n"
    "      the level bytes of a calculator file (abcd.89s), checked field by\n"
    "      field, written to LEVEL (the level file length.txt names, else\n"
    "      vmr.lvl; -o - for standard output); a file there is never replaced\n"
    "  send FILE.89s [--cable NAME] [--port N] [--calc MODEL]\n"
    "      the calculator file sent through the link cable (found when not\n"
    "      named) to a TI-89, TI-89 Titanium, TI-92 Plus or Voyage 200\n"
    "  export-tmx [LEVEL] [-o MAP.tmx] [--layer-format F] [--width W]\n"
    "      the level as a Tiled map (beside it, as NAME.tmx, unless -o is given):\n"
    "      12 rows of 32 x 32 tiles, one tile layer, the tiles of EX.BMP; F is\n"
    "      csv (unless given), base64, zlib or gzip\n"
    "  import-tmx MAP.tmx [-o LEVEL] [--layer NAME] [--length]\n"
    "      a Tiled map back into the level length.txt names (or LEVEL), saved as\n"
    "      the editor saves it; --layer picks one of several tile layers,\n"
    "      --length writes the map's width into length.txt\n"
    "\n"
    "info FILE.89s tells a calculator file by its signature and says what it holds.\n"
    "picture, info and export-tmx read length.txt in the current folder as the\n"
    "editor does: the level file it names unless LEVEL is given, its width unless\n"
    "--width W is given. diff and text take each file's width from its size when\n"
    "it is a well-formed level, else from --width W.\n"
    "Exit status: 0, 2 on error (diff: 0 equal, 1 different, 2 error).\n"
    "  level-tool --help      this text\n"
    "  level-tool --version   the version\n"
    "Copyright the Quillmoor developers; MIT licence (see LICENSE).\n";

}  // namespace

// runPictures is called without a check, so the caller must pass a function.
int RunToolCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                       PictureCommandRunner runPictures) {
  // Messages begin with the name it was started under.
  NameThisProgram(argc > 0 ? argv[0] : nullptr, "level-tool");
  ToolOptions options;
  std::string refusal = ParseToolOptions(argc, argv, options);
  // ReportToolError returns 2, the status the help gives for errors.
  if (!refusal.empty()) return ReportToolError(err, refusal);
  // There is no default, so a compiler that checks switches over enums can point out a new
  // ToolCommand that has no case here.
  switch (options.command) {
    case ToolCommand::Help:
      // Under the name it was started as: quillmoor-level-tool where installed.
      PutText(HelpUnderName(kHelp, "level-tool", argv[0]).c_str(), out);
      // Printing can fail, for instance on a full disk; FinishOutput turns that into an error
      // status where a plain 0 would hide it.
      return FinishOutput(out, err);
    case ToolCommand::Version:
      // QUILLMOOR_VERSION is joined to the literals beside it at compile time, so it has to be
      // defined as a string literal, quotes included.
      PutText((ToolName() + " " QUILLMOOR_VERSION "\n").c_str(), out);
      return FinishOutput(out, err);
    case ToolCommand::Picture:
    case ToolCommand::Sheet:
      // The original argc and argv go along with the parsed options, since a runner that hands the
      // work to another program needs the line as it was typed.
      return runPictures(options, argc, argv, out, err);
    case ToolCommand::Info:
      return RunInfo(options, out, err);
    case ToolCommand::Diff:
      // The one command here whose status 1 is a result, not a failure: the levels differ.
      return RunDiff(options, out, err);
    case ToolCommand::Text:
      return RunText(options, out, err);
    case ToolCommand::New:
      // RunNew takes options.files[0] without looking whether it is there, so ParseToolOptions
      // must have refused a new without a folder by now.
      return RunNew(options, out, err);
    case ToolCommand::Unpack:
      return RunUnpack(options, out, err);
    case ToolCommand::Send:
      return RunSend(options, out, err);
    case ToolCommand::ExportTmx:
      return RunExportTmx(options, out, err);
    case ToolCommand::ImportTmx:
      return RunImportTmx(options, out, err);
  }
  // Each case above returns, so only a command value outside them gets here; it counts as an
  // error, though no message is printed.
  return 2;
}
