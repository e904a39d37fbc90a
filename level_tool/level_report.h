// The level tool's text commands: info (a summary of one level), text (the
// level as lines, for diff tools) and diff (the cells two levels differ in).
#pragma once

#include <cstdio>
#include <string>

#include "level_tool/tool_options.h"

// Each returns the exit status: 0, or 2 on error (diff: 0 equal, 1 different,
// 2 error). Results go to out, refusals to err.
int RunInfo(const ToolOptions& options, std::FILE* out, std::FILE* err);
int RunText(const ToolOptions& options, std::FILE* out, std::FILE* err);
int RunDiff(const ToolOptions& options, std::FILE* out, std::FILE* err);

// The name the level tool was started under ("quillmoor-level-tool" where
// installed), which its messages begin with.
const std::string& ToolName();

// Prints the tool's name, ": " and the reason on err; returns 2.
int ReportToolError(std::FILE* err, const std::string& reason);
// 0, or the error status after saying that standard output failed.
int FinishOutput(std::FILE* out, std::FILE* err);
// The same after writing size bytes to out, in one write where out has a
// descriptor: stdio would keep their last part in its buffer and write it
// apart.
int WriteOutput(std::FILE* out, std::FILE* err, const void* bytes, size_t size);
