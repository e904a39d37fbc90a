// The console programs as a script or git starts them, their start
// included: the level tool's commands that read no picture against cmp of
// the same file, and the converter against a durable copy of the same level
// written in C (bench/durable_copy.c). Each side is a program started and
// waited for.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "converter/calc_string.h"
#include "level/level_settings.h"

extern char** environ;

namespace {

// Runs the program (looked up in PATH when it has no slash) in the folder,
// its input from `input` in that folder when given, its output thrown
// away; false unless it exits with a status in `statuses`.
bool RunProgram(const std::string& folder, std::vector<const char*> argv, const char* input = nullptr,
                std::vector<int> statuses = {0}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, input != nullptr ? input : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  for (int wanted : statuses) {
    if (WEXITSTATUS(status) == wanted) return true;
  }
  return false;
}

// A copy of the demo level and its abcd.89s, as the converter writes it.
std::string MakeDemoFolder() {
  std::string folder = MakeScratchFolder("start");
  std::string answers = "vmr.lvl\n1\n";
  std::vector<unsigned char> bytes(answers.begin(), answers.end());
  if (folder.empty() || !CopyDemoFile(folder, "vmr.lvl") || !CopyDemoFile(folder, "length.txt") ||
      !WriteWholeFile(folder + "/answers.txt", &bytes) ||
      !RunProgram(folder, {QUILLMOOR_CONVERTER_PATH}, "answers.txt")) {
    RemoveScratchFolder(folder);
    return "";
  }
  return folder;
}

// The level tool with these arguments against cmp of the file with itself.
void RunToolAgainstCmp(benchmark::State& state, const char* label, std::vector<const char*> arguments,
                       const char* file) {
  std::string folder = MakeDemoFolder();
  arguments.insert(arguments.begin(), QUILLMOOR_LEVEL_TOOL_PATH);
  // diff's status 1 says the levels differ, which they never do here.
  if (folder.empty() || !RunProgram(folder, arguments) || !RunProgram(folder, {"cmp", file, file})) {
    RemoveScratchFolder(folder);
    return FailCheck(state, "the level tool or cmp failed on the demo level");
  }
  RunPair(
      state, label, 2.0, [&] { benchmark::DoNotOptimize(RunProgram(folder, arguments)); },
      [&] {
        benchmark::DoNotOptimize(RunProgram(folder, {"cmp", file, file}));
      });
  RemoveScratchFolder(folder);
}

void BM_ToolInfoVsCmp(benchmark::State& state) {
  RunToolAgainstCmp(state, "level-tool info / cmp (demo level)", {"info", "vmr.lvl"}, "vmr.lvl");
}

void BM_ToolTextVsCmp(benchmark::State& state) {
  RunToolAgainstCmp(state, "level-tool text / cmp (demo level)", {"text", "vmr.lvl"}, "vmr.lvl");
}

void BM_ToolDiffVsCmp(benchmark::State& state) {
  RunToolAgainstCmp(state, "level-tool diff / cmp (demo level)", {"diff", "vmr.lvl", "vmr.lvl"}, "vmr.lvl");
}

void BM_ToolUnpackVsCmp(benchmark::State& state) {
  RunToolAgainstCmp(state, "level-tool unpack / cmp (demo .89s)", {"unpack", "abcd.89s", "-o", "-"}, "abcd.89s");
}

void BM_ToolCalcInfoVsCmp(benchmark::State& state) {
  RunToolAgainstCmp(state, "level-tool info / cmp (demo .89s)", {"info", "abcd.89s"}, "abcd.89s");
}

// The converter on the widest level (its two questions answered on its
// input) against the durable copy of the same level file.
void BM_ConverterVsDurableCopy(benchmark::State& state) {
  std::string folder = MakeScratchFolder("converter-start");
  std::vector<unsigned char> level = MakeLevelBytes(kMaxLevelWidth);
  std::string settings = std::to_string(kMaxLevelWidth) + " vmr.lvl\n";
  std::string answers = "vmr.lvl\n3\n";
  std::vector<unsigned char> settingsBytes(settings.begin(), settings.end());
  std::vector<unsigned char> answerBytes(answers.begin(), answers.end());
  std::vector<unsigned char> converted, copied;
  if (folder.empty() || !WriteWholeFile(folder + "/vmr.lvl", &level) ||
      !WriteWholeFile(folder + "/length.txt", &settingsBytes) ||
      !WriteWholeFile(folder + "/answers.txt", &answerBytes) ||
      !RunProgram(folder, {QUILLMOOR_CONVERTER_PATH}, "answers.txt") ||
      !RunProgram(folder, {QUILLMOOR_DURABLE_COPY_PATH, "vmr.lvl", "copy.lvl"}) ||
      !ReadWholeFile(folder + "/abcd.89s", &converted) || !ReadWholeFile(folder + "/copy.lvl", &copied) ||
      copied != level || converted.size() != level.size() + kCalcStringOverhead) {
    RemoveScratchFolder(folder);
    return FailCheck(state, "the converter or the durable copy failed on the widest level");
  }
  RunPair(
      state, "converter / durable copy in C (widest level)", 1.3,
      [&] { benchmark::DoNotOptimize(RunProgram(folder, {QUILLMOOR_CONVERTER_PATH}, "answers.txt")); },
      [&] {
        benchmark::DoNotOptimize(RunProgram(folder, {QUILLMOOR_DURABLE_COPY_PATH, "vmr.lvl", "copy.lvl"}));
      });
  RemoveScratchFolder(folder);
}

}  // namespace

BENCHMARK(BM_ToolInfoVsCmp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ToolTextVsCmp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ToolDiffVsCmp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ToolUnpackVsCmp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ToolCalcInfoVsCmp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConverterVsDurableCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();
