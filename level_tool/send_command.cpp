/*
 * Checks the calculator file, then turns the running process into the sending program found in the
 * level tool's own folder, with the options rebuilt as its command line. A successful execv does
 * not come back, so the exit status is then the sending program's, and a return from RunSend means
 * a failure reported on err.
 */
#include "level_tool/send_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "converter/calc_file.h"
#include "level_tool/level_report.h"
#include "platform/file_system.h"

int RunSend(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  // A file unpack would refuse is never sent.
  CalcFile file;
  std::string refusal = ReadCalcFile(options.files[0], file);
  if (!refusal.empty()) return ReportToolError(err, refusal + "; nothing is sent");

  const std::string folder = ProgramFolder();
  std::string program;
  for (const char* name : {kSendProgramName, kSendProgramBuiltName}) {
    std::string candidate = JoinPath(folder.empty() ? "." : folder, name);
    if (access(candidate.c_str(), X_OK) == 0) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) {
    return ReportToolError(err, std::string("the sending program ") + kSendProgramName + " is not beside " +
                                    ToolName() + (folder.empty() ? "" : " in " + folder) +
                                    "; it comes with the kit's Linux package");
  }
  // Its messages then name the level tool as the user ran it.
  std::vector<std::string> words = {ToolName()};
  if (!options.cableName.empty()) words.insert(words.end(), {"--cable", options.cableName});
  if (options.port != 0) words.insert(words.end(), {"--port", std::to_string(options.port)});
  if (!options.calcModel.empty()) words.insert(words.end(), {"--calc", options.calcModel});
  // "--" keeps a file name that starts with a dash from being read as an option.
  words.insert(words.end(), {"--", options.files[0]});
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must stay unchanged until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Text still buffered would be lost when execv replaces the process.
  std::fflush(out);
  std::fflush(err);
  execv(program.c_str(), argv.data());
  return ReportToolError(err, program + ": cannot be started (" + std::strerror(errno) + ")");
}
