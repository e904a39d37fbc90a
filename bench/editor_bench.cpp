// The whole editor: the shipped binary under its scripted backend, which never
// sleeps, playing a long session of painting and scrolling. Reports the frames
// per second of the real loop (input, render, present).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kRounds = 100;

// Paints with the left button held while the cursor moves over the view, and
// scrolls right and back; returns the script and the presents it lasts.
std::string MakeSessionScript(int* frames) {
  std::string script = "wait 2\npress 0\n";
  *frames = 2;
  for (int round = 0; round < kRounds; ++round) {
    script +=
        "move 40 0\nwait 5\nmove 0 40\nwait 5\nkeys RIGHT\nwait 30\nkeys\n"
        "move -40 -40\nwait 5\nkeys LEFT\nwait 30\nkeys\n";
    *frames += 75;
  }
  script += "release 0\nwait 1\n";
  *frames += 1;
  return script;
}

// The editor's exit status, or -1 when it could not be run; with cpuSeconds,
// the processor time it took (its own and the system's for it).
int RunEditor(const std::string& folder, double* cpuSeconds = nullptr) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (chdir(folder.c_str()) != 0 || quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0) _exit(127);
    setenv("QUILLMOOR_SCRIPT", "session.txt", 1);
    execl(QUILLMOOR_EDITOR_PATH, "editor", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1;
  if (cpuSeconds != nullptr) {
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return WEXITSTATUS(status);
}

void BM_EditorScripted(benchmark::State& state) {
  std::string folder = MakeScratchFolder("editor");
  int frames = 0;
  std::vector<unsigned char> script;
  std::string text = MakeSessionScript(&frames);
  script.assign(text.begin(), text.end());
  std::vector<unsigned char> before;
  bool ready = !folder.empty() && CopyDemoFile(folder, "EX.BMP") && CopyDemoFile(folder, "EDIT.BMP") &&
               CopyDemoFile(folder, "length.txt") && CopyDemoFile(folder, "vmr.lvl") &&
               ReadWholeFile(folder + "/vmr.lvl", &before) && WriteWholeFile(folder + "/session.txt", &script);
  std::vector<unsigned char> after;
  if (!ready || RunEditor(folder) != 0 || !ReadWholeFile(folder + "/vmr.lvl", &after) || after == before) {
    RemoveScratchFolder(folder);
    return FailCheck(state, "the scripted editor did not run its session and save a painted level");
  }
  double seconds = 0;
  for (auto _ : state) {
    auto start = BenchClock::now();
    if (RunEditor(folder) != 0) {
      state.SkipWithError("the scripted editor failed");
      break;
    }
    seconds += std::chrono::duration<double>(BenchClock::now() - start).count();
  }
  if (state.iterations() > 0 && seconds > 0) {
    double perFrame = seconds / (static_cast<double>(state.iterations()) * frames);
    RecordFrameTime(perFrame);
    state.counters["frames_per_s"] = 1.0 / perFrame;
    state.counters["frames"] = frames;
  }
  RemoveScratchFolder(folder);
}

// The start of a headless editor on the demo level: the program's own
// start, the tile sheet matched to its palette, the editor's images, the
// level, one frame and the end (the level unchanged), as processor time.
void BM_EditorHeadlessStart(benchmark::State& state) {
  std::string folder = MakeScratchFolder("editor-start");
  std::string text = "wait 1\n";
  std::vector<unsigned char> script(text.begin(), text.end());
  bool ready = !folder.empty() && CopyDemoFile(folder, "EX.BMP") && CopyDemoFile(folder, "EDIT.BMP") &&
               CopyDemoFile(folder, "length.txt") && CopyDemoFile(folder, "vmr.lvl") &&
               WriteWholeFile(folder + "/session.txt", &script);
  if (!ready || RunEditor(folder) != 0) {
    RemoveScratchFolder(folder);
    return FailCheck(state, "the scripted editor did not start on the demo level");
  }
  std::vector<double> times;
  for (auto _ : state) {
    double cpu = 0;
    if (RunEditor(folder, &cpu) != 0) {
      state.SkipWithError("the scripted editor failed");
      break;
    }
    times.push_back(cpu);
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    state.counters["cpu_ms"] = median * 1e3;
    RecordSeconds("editor headless start, CPU (demo level)", median, 0);
  }
  RemoveScratchFolder(folder);
}

}  // namespace

BENCHMARK(BM_EditorHeadlessStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorScripted)->Unit(benchmark::kMillisecond)->UseRealTime();
