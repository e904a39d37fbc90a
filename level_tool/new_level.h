// level-tool new: a level folder made from the demo's images, ready for the
// editor to start an empty level in.
#pragma once

#include <cstdio>

#include "level_tool/tool_options.h"

// The folder holding the demo's EX.BMP and EDIT.BMP: $QUILLMOOR_DEMO when
// set, else beside the program's folder as installed or built
// (../share/quillmoor/demo), else the program's own folder (the Windows zip).
// Empty with the places looked in, for a message, when none holds them.
std::string FindDemoFolder(std::string& looked);

int RunNew(const ToolOptions& options, std::FILE* out, std::FILE* err);
