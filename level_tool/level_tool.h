// The level tool's entry: the command line to one of its commands.
#pragma once

#include <cstdio>

#include "level_tool/tool_options.h"

// Runs one command line; returns the exit status. Results go to out,
// messages to err. Of the two definitions a program links one: picture and
// sheet run in the process with the picture libraries
// (level_tool/picture_commands.cpp), or are handed to the program that
// links them (level_tool/picture_handover.cpp), so that the other commands
// start without loading them.
int RunLevelTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// What runs picture and sheet: their options as read, and the command line
// as given.
using PictureCommandRunner = int (*)(const ToolOptions& options, int argc, const char* const* argv, std::FILE* out,
                                     std::FILE* err);

// RunLevelTool with picture and sheet given to runPictures.
int RunToolCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
                       PictureCommandRunner runPictures);
