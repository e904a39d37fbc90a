// A length.txt that is a FIFO (from an unpacked level pack) is refused at
// once by every command that reads it, rather than waiting for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

TEST(FifoSettings, AreRefusedAtOnceByEveryCommandThatReadsThem) {
  // The commands that take the width from length.txt.
  const std::vector<std::string> commands = {"info", "info vmr.lvl", "info --json"};
  Folder folder;
  ASSERT_EQ(mkfifo(folder.At("length.txt").c_str(), 0644), 0);
  e2e::WriteFile(folder.At("vmr.lvl"), e2e::MakeLevelFile(100));
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const ToolResult result = RunTool(folder, command);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(result.err, "level-tool: length.txt is a FIFO, not a file FAILED\n");
  }
}

}  // namespace
}  // namespace level_tool_test
