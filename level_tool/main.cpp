#include <cstdio>

#include "level_tool/level_tool.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/system_text.h"

int main(int argc, char** argv) {
  UseUtf8Arguments(argc, argv);
  // Its text and JSON are the same bytes on every system.
  UseBinaryStandardStreams();
  int status = RunLevelTool(argc, argv, stdout, stderr);
  // Started by a double-click, the window would close before the help or
  // the refusal can be read.
  KeepOwnConsoleOpen();
  return status;
}
