// Where the level tool's picture may go: -o is a path the user types, so it
// may lead anywhere, but only a regular file (or nothing) is ever written;
// a FIFO or a device named by -o is refused at once and stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/level_tool/tool_run.h"

namespace level_tool_test {
namespace {

namespace fs = std::filesystem;

void MakeDemoFolder(const Folder& folder) {
  for (const char* name : {"EX.BMP", "length.txt", "vmr.lvl"}) {
    fs::copy_file(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, folder.At(name));
  }
}

// Everything that identifies a node: a node left alone keeps all of it.
std::string NodeIdentity(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "(none)";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + " mode " + std::to_string(info.st_mode) +
         " device " + std::to_string(info.st_rdev) + " size " + std::to_string(info.st_size);
}

// In each text, '@' stands for another folder beside the level's and '#'
// for the way there from the level's folder ("../NAME"); a relative path is
// taken from the level's folder.
struct OutputCase {
  const char* title;
  std::string output;                                                  // after -o
  std::function<void(const Folder& level, const Folder& other)> make;  // may be empty
  std::string node;                                                    // must stay as it was; empty: none
  std::string err;                                                     // empty: the picture is written
  // Windows follows no links for the kit; empty: err.
  std::string wineErr = "";
};

std::string Expanded(std::string text, const Folder& other) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, other.path);
  for (size_t at; (at = text.find('#')) != std::string::npos;) {
    text.replace(at, 1, "../" + fs::path(other.path).filename().string());
  }
  return text;
}

std::string Placed(const std::string& text, const Folder& level, const Folder& other) {
  std::string path = Expanded(text, other);
  return path.empty() || path[0] == '/' ? path : level.At(path);
}

void CheckOutput(const OutputCase& c) {
  SCOPED_TRACE(c.title);
  Folder level, other;
  MakeDemoFolder(level);
  if (c.make) c.make(level, other);
  std::string node = Placed(c.node, level, other);
  std::string before = node.empty() ? "" : NodeIdentity(node);
  ToolResult result = RunTool(level, "picture -o '" + Expanded(c.output, other) + "'");
  if (!node.empty()) {
    EXPECT_EQ(NodeIdentity(node), before);
  }
  if (c.err.empty()) {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string written = Placed(c.output, level, other);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << written;
    EXPECT_EQ(ReadText(written).compare(1, 3, "PNG"), 0);
  } else {
    EXPECT_EQ(result.exitStatus, 2);
    const std::string& err = kUnderWine && !c.wineErr.empty() ? c.wineErr : c.err;
    EXPECT_EQ(result.err, "level-tool: " + Expanded(err, other) + "\n");
  }
  // No temporary file is left in either folder.
  for (const Folder* folder : {&level, &other}) {
    for (const auto& entry : fs::directory_iterator(folder->path)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".level-tool-")) << entry.path();
    }
  }
}

TEST(PictureOutput, OnlyRegularFilesAreWritten) {
  const std::string refused = ", not a file, so it is not replaced (pick another name)";
  const OutputCase cases[] = {
      {"a FIFO", "pipe.png",
       [](const Folder& level, const Folder&) { ASSERT_EQ(mkfifo(level.At("pipe.png").c_str(), 0600), 0); }, "pipe.png",
       "pipe.png is a FIFO" + refused},
      {"a link to a FIFO in another folder", "level.png",
       [](const Folder& level, const Folder& other) {
         ASSERT_EQ(mkfifo(other.At("pipe").c_str(), 0600), 0);
         fs::create_symlink(other.At("pipe"), level.At("level.png"));
       },
       "@/pipe", "level.png leads to \"@/pipe\", a FIFO" + refused, "level.png is a FIFO" + refused},
      {"a device", "/dev/null", nullptr, "/dev/null", "/dev/null is a character device" + refused},
      {"a link to a device", "null.png",
       [](const Folder& level, const Folder&) { fs::create_symlink("/dev/null", level.At("null.png")); }, "/dev/null",
       "null.png leads to \"/dev/null\", a character device" + refused, "null.png is a character device" + refused},
      // -o may still lead out of the level's folder, as docs/level-tool.md's picture does.
      {"a picture in another folder, by a relative path", "#/level.png", nullptr, "", ""},
      {"a picture in another folder, by an absolute path", "@/level.png", nullptr, "", ""},
  };
  for (const OutputCase& c : cases) CheckOutput(c);
}

TEST(PictureOutput, DeviceNodeIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node (mknod) needs root";
  CheckOutput({"a device node in the folder", "node.png",
               [](const Folder& level, const Folder&) {
                 ASSERT_EQ(mknod(level.At("node.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
               },
               "node.png", "node.png is a character device, not a file, so it is not replaced (pick another name)"});
}

}  // namespace
}  // namespace level_tool_test
