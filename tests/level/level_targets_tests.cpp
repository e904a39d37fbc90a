// Where a save may write, on both systems: links out of the level folder
// (symbolic links; on Windows the same reparse points), a rename that never
// replaces, and the write protection of a file by its own marks.
#include "level/level_targets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;

// Each test runs with root/work as its working directory, so the relative names in the tests are
// names in the level folder. The working directory belongs to the whole process, so these tests
// can't share a process with others running at the same time.
class LevelTargetsTest : public testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("quillmoor-targets-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder of the same name, whose links and files
    // would upset the tests.
    fs::remove_all(root);
    fs::create_directories(root / "work" / "levels");
    previous = fs::current_path();
    fs::current_path(root / "work");
    // Beside work, not in it, so a link to ../outside.txt leads out of the level folder.
    Write(root / "outside.txt", "someone's own file");
    Write("levels/v1.lvl", "a level");
  }
  void TearDown() override {
    // Goes first, because Windows doesn't remove a folder that is the working directory.
    fs::current_path(previous);
    std::error_code ignored;
    // Windows doesn't delete a read-only file, so the write mark comes back before the removal.
    // Tests without a locked.lvl just get an error here, which is dropped.
    fs::permissions(root / "work" / "locked.lvl", fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // False when this system (or its user) can't make symbolic links.
  static bool Link(const fs::path& target, const fs::path& at, bool folder = false) {
    std::error_code error;
    // Windows keeps separate kinds of link for files and folders, so the caller has to say which
    // one the target is.
    if (folder) {
      fs::create_directory_symlink(target, at, error);
    } else {
      fs::create_symlink(target, at, error);
    }
    return !error;
  }

  fs::path root, previous;
};

TEST_F(LevelTargetsTest, LinksAreFollowedAndKeptInsideTheFolder) {
  struct Case {
    const char* name;
    const char* target;
    bool folder;
    const char* levelName;
    const char* problemStart;  // empty: saved at levels/v1.lvl
  };
  const Case cases[] = {
      {"vmr.lvl", "levels/v1.lvl", false, "vmr.lvl", ""},
      {"sub", "levels", true, "sub/v1.lvl", ""},
      {"out.lvl", "../outside.txt", false, "out.lvl", "out.lvl leads out of the level folder, to \""},
      {"up", "..", true, "up/outside.txt", "up leads out of the level folder, to \""},
      {"kit.lvl", "ex.bmp", false, "kit.lvl", "kit.lvl leads to the kit's own file \"ex.bmp\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Link(c.target, c.name, c.folder)) GTEST_SKIP() << "this system makes no symbolic links here";
    std::string target;
    ASSERT_TRUE(ReadSymbolicLink(c.name, target));
    // The link's own text is compared, not the place it resolves to; make_preferred evens out the
    // slashes on Windows.
    EXPECT_EQ(fs::path(target).make_preferred(), fs::path(c.target).make_preferred());
    LevelTarget checked = CheckLevelTarget(c.levelName);
    if (c.problemStart[0] == 0) {
      EXPECT_EQ(checked.problem, "");
      // Compares the files rather than the spelling, so the checked path may be written in another
      // form.
      EXPECT_TRUE(fs::equivalent(checked.path, "levels/v1.lvl")) << checked.path;
      EXPECT_EQ(LevelTargetPath(c.levelName), checked.path);
    } else {
      // Only the start is compared, because the rest holds a path that depends on the temporary
      // folder.
      EXPECT_EQ(checked.problem.rfind(c.problemStart, 0), 0u) << checked.problem;
      EXPECT_EQ(LevelTargetPath(c.levelName), "");
    }
  }
  std::string none;
  // A nonzero value set beforehand shows that the call itself clears errno: a plain file is an
  // answer, not an error.
  errno = 1;
  EXPECT_FALSE(ReadSymbolicLink("levels/v1.lvl", none));
  EXPECT_EQ(errno, 0);
}

TEST_F(LevelTargetsTest, ARenameThatNeverReplaces) {
  Write("from", "new");
  Write("taken", "old");
  // The refusal must also leave "from" in place, since the second rename moves that same file.
  EXPECT_FALSE(RenameWithoutReplacing("from", "taken"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read("taken"), "old");
  EXPECT_TRUE(RenameWithoutReplacing("from", "free"));
  EXPECT_EQ(Read("free"), "new");
  EXPECT_FALSE(fs::exists("from"));
}

// A held folder is reached through its hold, never by its path again:
// renamed, it is still the one written (on Windows the rename is refused
// while it is held); what lies inside it is told from what does not by the
// folders themselves.
TEST_F(LevelTargetsTest, AHeldFolderIsWrittenWhereItIs) {
  HeldFolder work, levels, outside;
  ASSERT_TRUE(HoldFolder(".", work));
  ASSERT_TRUE(HoldFolderIn(work, "levels", levels));
  ASSERT_TRUE(HoldFolderIn(work, "..", outside));
  EXPECT_TRUE(IsFolderWithin(levels, work));
  EXPECT_TRUE(IsFolderWithin(work, work));
  EXPECT_FALSE(IsFolderWithin(outside, work));
  EXPECT_TRUE(IsFolderWithin(work, outside));
  EXPECT_TRUE(IsSameFolder(levels, levels));
  EXPECT_FALSE(IsSameFolder(levels, work));

  std::error_code renamed;
  fs::rename("levels", "moved", renamed);
  EXPECT_EQ(!renamed, !kWindowsFileNames) << "a held folder is renamed only where the system allows it";
  const std::string now = renamed ? "levels" : "moved";
  EXPECT_TRUE(fs::equivalent(FolderPathNow(levels), now));
  std::string name = ".save-XXXXXX";
  const int fd = CreateTemporaryFileIn(levels, name, false);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WriteAll(fd, "new", 3));
  EXPECT_TRUE(fs::exists(now + "/" + name)) << "the file is not made where the folder is now";
  // Locked while open: no cleaner of stale temporaries takes it.
  EXPECT_FALSE(RemoveUnheldFile(levels, name.c_str()));
  EXPECT_TRUE(RenameIn(levels, name.c_str(), "v1.lvl"));
  close(fd);
  EXPECT_EQ(Read(now + "/v1.lvl"), "new");
  Write(now + "/.save-Ab3dE9", "left by a killed run");
  EXPECT_TRUE(RemoveUnheldFile(levels, ".save-Ab3dE9"));
  EXPECT_FALSE(fs::exists(now + "/.save-Ab3dE9"));
  ReleaseFolder(levels);
  ReleaseFolder(outside);
  ReleaseFolder(work);
}

TEST_F(LevelTargetsTest, ReadOnlyIsTheFilesOwnMark) {
  Write("locked.lvl", "a level");
  EXPECT_FALSE(IsWriteProtected("locked.lvl"));
  EXPECT_EQ(CheckLevelTarget("locked.lvl").problem, "");
  // All three write marks go, as one left over would still mark the file writable for somebody.
  fs::permissions("locked.lvl", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(IsWriteProtected("locked.lvl"));
  EXPECT_EQ(CheckLevelTarget("locked.lvl").problem, "locked.lvl is read-only");
}

}  // namespace
