// The level tool reads EX.BMP as the editor does: a FIFO or a device under
// that name is refused at once, saying what it is, and nothing is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;

TEST(PictureSheet, SheetThatIsNoFileIsRefusedAtOnce) {
#ifdef QUILLMOOR_LEVEL_TOOL_UNDER_WINE
  GTEST_SKIP() << "Linux only: FIFOs and /dev/zero";
#endif
  struct Row {
    bool fifo;  // else a link to /dev/zero
    const char* message;
  };
  const Row rows[] = {
      {true, "level-tool: EX.BMP is a FIFO, not a file: tiles loading FAILED\n"},
      {false, "level-tool: EX.BMP is a character device, not a file: tiles loading FAILED\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fifo ? "a FIFO" : "a link to /dev/zero");
    Folder folder;
    fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/EDIT.BMP", folder.At("EDIT.BMP"));
    fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/vmr.lvl", folder.At("vmr.lvl"));
    WriteText(folder.At("length.txt"), "100 vmr.lvl\n");
    if (row.fifo) {
      ASSERT_EQ(mkfifo(folder.At("EX.BMP").c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", folder.At("EX.BMP"));
    }
    // No writer ever comes: the run ends by itself, long before the guard.
    ToolResult tool = RunTool(folder, "picture -o level.png");
    EXPECT_EQ(tool.exitStatus, 2);
    EXPECT_TRUE(tool.err.ends_with(row.message)) << tool.err;
    EXPECT_FALSE(fs::exists(folder.At("level.png")));
  }
}

}  // namespace
}  // namespace level_tool_test
