/*
 * Lays out a fresh folder tree for one run, forks the editor into it and reports how that child
 * ended. A test makes the folders, fills the work folder with fixtures, starts the child and then
 * awaits it with the same error path, since standard error travels back through that file. The
 * roots made along the way collect in one list, which the global environment works through after
 * the last test.
 */
#include "tests/e2e/endings_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {

namespace {

// The folders of every run, removed once the test program's tests are done
// (each test runs in a process of its own), however a test ended them;
// kept when a test failed, for a look at what the editor left.
class RunFoldersRemoval : public testing::Environment {
 public:
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->Failed()) return;
    // A root that a fixture has already removed is harmless: the error goes into the ignored code
    // and the walk is empty.
    for (const std::string& root : roots) {
      // A test may have left a folder without permissions in it.
      std::error_code ignored;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(
               root, std::filesystem::directory_options::skip_permission_denied, ignored)) {
        // The permissions are added before the iterator's next step enters the folder, so its
        // contents can be reached. Links are left out because the change would go to their target,
        // which may lie outside the root.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
          std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                       std::filesystem::perm_options::add, ignored);
        }
      }
      std::filesystem::remove_all(root, ignored);
    }
  }
  std::vector<std::string> roots;
};

// GoogleTest owns and deletes the environment; this pointer only lets MakeRunFolders add to its
// list.
RunFoldersRemoval* const runFoldersRemoval =
    static_cast<RunFoldersRemoval*>(testing::AddGlobalTestEnvironment(new RunFoldersRemoval));

}  // namespace

RunFolders MakeRunFolders() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmoor-endings-XXXXXX";
  RunFolders folders;
  // mkdtemp replaces the X's in place, so from here on pattern is the real path. On failure every
  // path stays empty.
  if (mkdtemp(pattern.data()) == nullptr) return folders;
  runFoldersRemoval->roots.push_back(pattern);
  folders.root = pattern;
  folders.work = pattern + "/work";
  folders.temp = pattern + "/tmp";
  folders.state = pattern + "/state";
  mkdir(folders.work.c_str(), 0755);
  mkdir(folders.temp.c_str(), 0755);
  return folders;
}

void WriteFixtures(const std::string& folder, const std::string& lengthText) {
  const std::vector<Rgb> palette = FixturePalette();
  WriteBitmap8(folder + "/EX.BMP", MakeTileSheet(), palette);
  WriteBitmap8(folder + "/EDIT.BMP", MakeEditorImages(), palette);
  WriteTextFile(folder + "/length.txt", lengthText);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(listing);
  // The order is by bytes, so ".vmr.lvl.lock" comes before "EX.BMP" and that before "length.txt".
  std::sort(names.begin(), names.end());
  return names;
}

pid_t StartEditorChild(const RunFolders& folders, const std::string& scriptPath, const std::string& errorPath,
                       const std::vector<int>& ignoredSignals, const std::string& argument) {
  pid_t child = fork();
  if (child != 0) return child;
  // In the child: only calls that are safe after fork in a threaded parent.
  if (chdir((argument.empty() ? folders.work : folders.root).c_str()) != 0) _exit(125);
  // Set in the child, so the test's own environment stays as it was; other variables a test has
  // set reach the editor by inheritance.
  setenv("TMPDIR", folders.temp.c_str(), 1);
  setenv("XDG_STATE_HOME", folders.state.c_str(), 1);
  setenv("QUILLMOOR_SCRIPT", scriptPath.c_str(), 1);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // Ignored signals stay ignored across exec, so they are reset first; the row's own are ignored
  // afterwards, or this loop would undo them.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
  }
  for (int signal : ignoredSignals) ::signal(signal, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask also outlives exec, and a blocked signal would never reach the editor.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int nothing = open("/dev/null", O_RDWR);
  if (error < 0 || nothing < 0) _exit(125);
  dup2(nothing, STDIN_FILENO);
  dup2(nothing, STDOUT_FILENO);
  dup2(error, STDERR_FILENO);
  if (argument.empty()) {
    execl(QUILLMOOR_EDITOR_PATH, QUILLMOOR_EDITOR_PATH, static_cast<char*>(nullptr));
  } else {
    execl(QUILLMOOR_EDITOR_PATH, QUILLMOOR_EDITOR_PATH, "--", argument.c_str(), static_cast<char*>(nullptr));
  }
  _exit(127);
}

ChildEnd AwaitEditorChild(pid_t child, const std::string& errorPath) {
  ChildEnd end;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    // Polled, because waitpid has no timeout of its own.
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return end;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      // Told as it is, so that a row that hung shows as killed.
      if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
      end.standardError = "(killed after two minutes)\n";
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Exit status 1 gives {1, 0}; death by SIGSEGV leaves exitStatus at -1 and sets signal to
  // SIGSEGV.
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  std::vector<std::uint8_t> bytes;
  ReadFile(errorPath, bytes);
  end.standardError.append(bytes.begin(), bytes.end());
  return end;
}

ChildEnd RunEditorChild(const RunFolders& folders, const std::string& scriptPath, const std::string& argument) {
  const std::string errorPath = folders.root + "/stderr.txt";
  return AwaitEditorChild(StartEditorChild(folders, scriptPath, errorPath, {}, argument), errorPath);
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace e2e
