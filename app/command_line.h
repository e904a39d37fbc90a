// The editor's command line: nothing, and the level folder is the current
// one; or one level folder, or one of its files, which opens that folder as
// if the editor had been started there. A file manager's "Open with", a
// desktop entry's %f and a folder or file dropped on editor.exe all come
// this way.
#pragma once

#include <string>

// Reads the arguments after argv[0]: at most one name (after "--" even one
// that begins with "-"), left in argument, "" for none. Returns null, or the
// refusal of a command line the editor does not take (a second name, an
// unknown option).
const char* ReadEditorCommandLine(int argc, const char* const* argv, std::string& argument);

// Makes the level folder that given means the current folder: the folder
// it names, or the folder of the file it names when that is one of the
// kit's files there (length.txt, EX.BMP, EDIT.BMP), the level file its
// length.txt names or that level's recovery copy. Returns null, or why not
// (the name does not exist, the file is no file of that level), with the way
// out after a blank line; the current folder is then as it was.
const char* EnterLevelFolder(const std::string& given);
