#include <cstdio>

#include "level_tool/level_tool.h"

int main(int argc, char** argv) { return RunLevelTool(argc, argv, stdout, stderr); }
