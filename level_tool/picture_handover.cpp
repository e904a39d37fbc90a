// picture and sheet handed to the program that links the picture libraries
// (the editor's bitmaps through SDL2, libpng, Leptonica), so that the level
// tool's other commands start without loading them and all they bring (a
// display stack, a dozen image formats). The command line goes on as given,
// its first word included, in the same process: the messages, the output and
// the exit status are those of one program.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "level_tool/level_report.h"
#include "level_tool/level_tool.h"
#include "platform/file_system.h"

namespace {

constexpr char kPictureProgramName[] = "level-tool-pictures";

int HandPicturesOver(const ToolOptions&, int, const char* const* argv, std::FILE* out, std::FILE* err) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) {
    return ReportToolError(err, std::string("the picture program ") + kPictureProgramName +
                                    " can't be found: the system does not tell the level tool's folder");
  }
  // Beside the level tool in the build; in the kit's own folder of programs
  // where it is installed.
  const std::string beside = JoinPath(folder, kPictureProgramName);
  const std::string installed =
      (std::filesystem::path(folder) / QUILLMOOR_PICTURE_PROGRAM_FOLDER / kPictureProgramName).lexically_normal();
  for (const std::string& program : {beside, installed}) {
    if (access(program.c_str(), X_OK) != 0) continue;
    std::fflush(out);
    std::fflush(err);
    execv(program.c_str(), const_cast<char* const*>(argv));
    return ReportToolError(err, program + ": cannot be started (" + std::strerror(errno) + ")");
  }
  return ReportToolError(err, std::string("the picture program ") + kPictureProgramName + " is in neither " + folder +
                                  " nor " + std::filesystem::path(installed).parent_path().string() +
                                  "; install the kit again");
}

}  // namespace

int RunLevelTool(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  return RunToolCommandLine(argc, argv, out, err, HandPicturesOver);
}
