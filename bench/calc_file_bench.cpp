// The level tool's unpack and info of the largest calculator file (the
// widest level, 65,535 bytes) in-process, against a plain read of the same
// file. unpack writes to standard output (a null stream): writing a new
// level file adds a flush to disk, which no read can be compared with.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "converter/calc_string.h"
#include "level_tool/level_tool.h"

namespace {

struct CalcFolder {
  std::string path, previous;
  std::vector<unsigned char> file;
};

// abcd.89s of the widest level, written with the converter's own writer.
bool EnterCalcFolder(CalcFolder* folder) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return false;
  folder->previous = here;
  folder->path = MakeScratchFolder("calc-file");
  if (folder->path.empty() || chdir(folder->path.c_str()) != 0) return false;
  std::vector<unsigned char> level = MakeLevelBytes(5453);
  std::FILE* out = std::fopen("abcd.89s", "wb");
  if (out == nullptr) return false;
  uint32_t sum = 0;
  for (unsigned char byte : level) sum += byte;
  const uint32_t length = static_cast<uint32_t>(level.size());
  WriteCalcStringHeader(out, length, 1);
  std::fwrite(level.data(), 1, level.size(), out);
  WriteCalcStringTrailer(out, CalcStringChecksum(length, 1, sum));
  return std::fclose(out) == 0 && ReadWholeFile("abcd.89s", &folder->file) && folder->file.size() == 65535;
}

void LeaveCalcFolder(CalcFolder* folder) {
  if (!folder->previous.empty() && chdir(folder->previous.c_str()) != 0) std::perror("bench: chdir");
  RemoveScratchFolder(folder->path);
}

// The bound: the whole file read once, as a reader must read it.
size_t PlainRead() {
  std::FILE* file = std::fopen("abcd.89s", "rb");
  if (file == nullptr) return 0;
  static std::vector<unsigned char> bytes(65536 + 100);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return got;
}

int RunTool(std::vector<const char*> argv, std::FILE* sink) {
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  return RunLevelTool(argc, argv.data(), sink, sink);
}

void RunAgainstPlainRead(benchmark::State& state, const char* label, const std::vector<const char*>& argv) {
  CalcFolder folder;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!EnterCalcFolder(&folder) || sink == nullptr || RunTool(argv, sink) != 0 || PlainRead() != 65535) {
    if (sink != nullptr) std::fclose(sink);
    LeaveCalcFolder(&folder);
    return FailCheck(state, "the level tool refused the largest calculator file");
  }
  RunPair(
      state, label, 2.0, [&] { benchmark::DoNotOptimize(RunTool(argv, sink)); },
      [] { benchmark::DoNotOptimize(PlainRead()); });
  std::fclose(sink);
  LeaveCalcFolder(&folder);
}

void BM_UnpackVsPlainRead(benchmark::State& state) {
  RunAgainstPlainRead(state, "level-tool unpack / plain read (largest .89s)",
                      {"level-tool", "unpack", "abcd.89s", "-o", "-"});
}

void BM_CalcInfoVsPlainRead(benchmark::State& state) {
  RunAgainstPlainRead(state, "level-tool info / plain read (largest .89s)", {"level-tool", "info", "abcd.89s"});
}

}  // namespace

BENCHMARK(BM_UnpackVsPlainRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcInfoVsPlainRead)->Unit(benchmark::kMicrosecond);
