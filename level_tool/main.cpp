#include <cstdio>

#include "level_tool/level_tool.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  // Its text and JSON are the same bytes on every system.
  UseBinaryStandardStreams();
  return RunLevelTool(argc, argv, stdout, stderr);
}
