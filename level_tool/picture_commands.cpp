// picture and sheet in this process: every command of the level tool runs
// here, as in the program that links the picture libraries, the tests and
// the benchmarks.
#include "level_tool/level_picture.h"
#include "level_tool/level_tool.h"
#include "level_tool/sheet_files.h"

namespace {

int RunPictureCommand(const ToolOptions& options, int, const char* const*, std::FILE* out, std::FILE* err) {
  return options.command == ToolCommand::Sheet ? RunSheet(options, out, err) : RunPicture(options, out, err);
}

}  // namespace

int RunLevelTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  return RunToolCommandLine(argc, argv, out, err, RunPictureCommand);
}
