// The level tool's entry: the command line to one of its commands.
#pragma once

#include <cstdio>

// Runs one command line; returns the exit status. Results go to out,
// messages to err.
int RunLevelTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
