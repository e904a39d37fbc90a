// The names the kit's programs go by where they run. The package installs
// them as quillmoor-editor, quillmoor-converter and quillmoor-level-tool, the
// zip as editor.exe and the rest beside each other, the build tree as
// build/app/editor, build/converter/converter and build/level_tool/level-tool:
// a message names a program as it was started, and a hint names a command
// that exists where it is shown.
#pragma once

#include <string>

// Remembers the name this program was started under (argv[0]'s last part,
// without ".exe" on Windows); builtName when argv[0] gives none.
void NameThisProgram(const char* argv0, const char* builtName);
// That name: "quillmoor-level-tool" where installed, "level-tool" as built;
// empty before NameThisProgram.
const std::string& ThisProgramName();

enum class KitProgram { Editor, Converter, LevelTool };

// How a notice of this program begins, before ": ": "Quillmoor" in the
// editor (and before NameThisProgram), else the name it was started under
// ("quillmoor-converter", "level-tool"), as its other messages begin.
std::string NoticeName();

// The kit's program's name where this program runs: "quillmoor-level-tool"
// beside an installed program, "level-tool.exe" in the zip, "level-tool" as
// built. For texts that name it (a --help); a hint to type uses KitCommand.
std::string KitProgramName(KitProgram program);

// The command a user types to start the kit's program from the current
// folder: its bare name where typing that finds this very file (on the
// PATH; on Windows also in the current folder), else its path (relative when
// it lies below the current folder), quoted for the system's shell where it
// needs it. The program is the one of this kit: installed names beside
// installed names, the build tree's programs in their own folders.
std::string KitCommand(KitProgram program);

// A word of a command line as the system's shell reads it back: as it is
// when it needs no quoting, else in single quotes ($'...' with \xNN for
// control bytes), on Windows in double quotes.
std::string QuoteForShell(const std::string& word);

// The folder path as a user reads it: absolute, on POSIX systems with the
// home folder shown as "~".
std::string ShowFolderForUser(const std::string& folder);
