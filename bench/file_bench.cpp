// The files: the editor's load and save of the widest level, and the
// converter's two passes over the largest level file against the same steps
// done with plain buffered I/O.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "converter/calc_string.h"
#include "converter/converter.h"
#include "level/level_files.h"
#include "platform/file_system.h"

namespace {

constexpr char kLevelName[] = "vmr.lvl";
constexpr int32_t kLevelCount = 3;

// Runs in a scratch folder holding the widest level and its settings, and
// goes back to where it was afterwards.
struct LevelFolder {
  std::string path;
  // Stays empty until getcwd has succeeded, which tells LeaveLevelFolder whether there is a folder
  // to go back to.
  std::string previous;
  std::vector<unsigned char> level;
  bool ready = false;
};

// A failure can come after the scratch folder was made, so callers run LeaveLevelFolder on false
// as well.
bool EnterLevelFolder(LevelFolder* folder, const char* purpose) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return false;
  folder->previous = here;
  folder->path = MakeScratchFolder(purpose);
  if (folder->path.empty()) return false;
  folder->level = MakeLevelBytes(kMaxLevelWidth);
  std::vector<unsigned char> settings;
  std::string text = std::to_string(kMaxLevelWidth) + " " + kLevelName + "\n";
  settings.assign(text.begin(), text.end());
  // chdir is last in the chain: the process enters the folder only once both files are written.
  folder->ready = WriteWholeFile(folder->path + "/length.txt", &settings) &&
                  WriteWholeFile(folder->path + "/" + kLevelName, &folder->level) && chdir(folder->path.c_str()) == 0;
  return folder->ready;
}

void LeaveLevelFolder(LevelFolder* folder) {
  // Going back comes before the removal, so the process is not standing in the folder being
  // deleted.
  if (!folder->previous.empty() && chdir(folder->previous.c_str()) != 0) std::perror("bench: chdir");
  RemoveScratchFolder(folder->path);
}

// Null means success for both calls, and a refused load skips the save. The files are found
// through the current folder, so EnterLevelFolder must have run.
bool LoadAndSaveLevel() { return LoadLevel() == nullptr && SaveLevel() == nullptr; }

void BM_LoadAndSaveLevel(benchmark::State& state) {
  LevelFolder folder;
  if (!EnterLevelFolder(&folder, "level")) {
    LeaveLevelFolder(&folder);
    return FailCheck(state, "the level folder could not be set up");
  }
  std::vector<unsigned char> saved;
  // Checked once outside the timed loop: the saved file must equal the generated bytes, or the
  // timing would describe a broken round trip.
  if (!LoadAndSaveLevel() || !ReadWholeFile(kLevelName, &saved) || saved != folder.level) {
    LeaveLevelFolder(&folder);
    return FailCheck(state, "a load and save of the widest level did not give back its bytes");
  }
  for (auto _ : state) benchmark::DoNotOptimize(LoadAndSaveLevel());
  LeaveLevelFolder(&folder);
}

// The converter's steps without its byte-at-a-time streams: both passes and
// the copy in 64 KiB reads, then the same temporary file, fsync and rename.
bool ConvertWithPlainIo(const char* name, int32_t levelCount, const char* outputName) {
  static unsigned char chunk[65536];
  std::FILE* level = std::fopen(name, "rb");
  if (level == nullptr) return false;
  uint32_t length = 0;
  // Unsigned, so a large sum wraps modulo 2^32 instead of overflowing.
  uint32_t byteSum = 0;
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, level)) > 0;) {
    length += static_cast<uint32_t>(got);
    for (size_t i = 0; i < got; ++i) byteSum += chunk[i];
  }
  std::fclose(level);
  level = std::fopen(name, "rb");
  std::string temporary = std::string(".") + outputName + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (level == nullptr || out == nullptr) {
    if (level != nullptr) std::fclose(level);
    if (out != nullptr) std::fclose(out);
    return false;
  }
  // The header precedes the data but needs the length, which is why the level is read through once
  // before anything is written.
  WriteCalcStringHeader(out, length, levelCount);
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, level)) > 0;) std::fwrite(chunk, 1, got, out);
  std::fclose(level);
  WriteCalcStringTrailer(out, CalcStringChecksum(length, levelCount, byteSum));
  // fflush hands stdio's buffer to the system first; fsync alone would miss bytes still held in
  // the process.
  bool ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
  ok = std::fclose(out) == 0 && ok;
  // The output name is replaced only after the temporary file was flushed and closed without
  // error, so a failed run leaves an earlier output as it was.
  if (!ok || std::rename(temporary.c_str(), outputName) != 0) return false;
  FlushFolder(".");
  return true;
}

struct ConverterConsole {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
};

// Must name the same file and count as kLevelName and kLevelCount, or the two sides would convert
// different input.
constexpr char kAnswers[] = "vmr.lvl 3\n";

bool OpenConsole(ConverterConsole* console) {
  // The cast drops const only to suit fmemopen's signature; a stream opened with "r" never writes
  // to the buffer.
  console->in = fmemopen(const_cast<char*>(kAnswers), std::strlen(kAnswers), "r");
  console->out = std::fopen("/dev/null", "w");
  // One stream may be open when this is false; CloseConsole skips null members, so it can follow a
  // failure here too.
  return console->in != nullptr && console->out != nullptr;
}

void CloseConsole(ConverterConsole* console) {
  if (console->in != nullptr) std::fclose(console->in);
  if (console->out != nullptr) std::fclose(console->out);
}

int RunConverterOnce(const ConverterConsole& console) {
  // The previous run has read the answers; without the rewind the next one would start where that
  // left off.
  std::rewind(console.in);
  return RunConverter(console.in, console.out, console.out);
}

// Both sides convert the widest level once; false when their files differ.
bool ConvertersAgree(const ConverterConsole& console) {
  if (RunConverterOnce(console) != 0 || !ConvertWithPlainIo(kLevelName, kLevelCount, "bound.89s")) return false;
  std::vector<unsigned char> converted;
  std::vector<unsigned char> bound;
  // Equal files alone could both be cut short, so the size is also checked against the largest
  // level plus the format's overhead.
  return ReadWholeFile("abcd.89s", &converted) && ReadWholeFile("bound.89s", &bound) && converted == bound &&
         converted.size() == size_t{kMaxCalcLevelLength} + kCalcStringOverhead;
}

void BM_ConverterVsBound(benchmark::State& state) {
  LevelFolder folder;
  ConverterConsole console;
  // The steps run in this order and stop at the first failure: the conversions need the level
  // folder as current folder and an open console. The cleanup below copes with a console that was
  // never opened.
  if (!EnterLevelFolder(&folder, "converter") || !OpenConsole(&console) || !ConvertersAgree(console)) {
    CloseConsole(&console);
    LeaveLevelFolder(&folder);
    return FailCheck(state, "the converter and its bound wrote different files");
  }
  // The converter is the first side, so the ratio is its cost over plain I/O: 550 against 500
  // microseconds gives 1.1, within the target. The lambdas borrow console, which is closed only
  // after RunPair returns.
  RunPair(
      state, "converter / buffered-I/O bound", 1.2, [&] { benchmark::DoNotOptimize(RunConverterOnce(console)); },
      [] { benchmark::DoNotOptimize(ConvertWithPlainIo(kLevelName, kLevelCount, "bound.89s")); });
  CloseConsole(&console);
  LeaveLevelFolder(&folder);
}

}  // namespace

BENCHMARK(BM_LoadAndSaveLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConverterVsBound)->Unit(benchmark::kMicrosecond);
