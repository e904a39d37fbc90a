// The unpack command: the level bytes an "abcd.89s" carries, checked as a
// reader must, written back into a level file.
#pragma once

#include <cstdio>

#include "level_tool/tool_options.h"

// Exit status 0, or 2 with the reason on err; nothing is written then.
int RunUnpack(const ToolOptions& options, std::FILE* out, std::FILE* err);
