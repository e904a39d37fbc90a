/*
 * Gives the benchmarks a windowless editor, scratch files and a place to collect results. A
 * benchmark prepares the devices, then the scene or a level's bytes, and times its work through
 * RunPair or its own clock. The times go into lists private to this code, one entry per label,
 * which PrintRatioSummary reads once the benchmarks have run. A failed check sets a flag that
 * nothing clears, so one failure marks the whole run.
 */
#include "bench_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device/graphics_device.h"
#include "device/tile_sheet.h"
#include "edit/editor_state.h"
#include "level/level_format.h"
#include "level/tile_map.h"
#include "platform/platform.h"
#include "tests/device/fake_backend.h"

namespace {

// No window and no user: presents go nowhere.
FakeBackend quietBackend;
bool checkFailed = false;
double frameSeconds = 0;

constexpr int kSceneWidth = 100;

// Used by both lists below; for a single measure, ratio holds seconds instead. The label is kept
// as a pointer, so its text must live until the summary is printed, as a string literal does.
struct PairRatios {
  const char* label;
  double target;
  double ratio;
};

std::vector<PairRatios> pairRatios;

// Single measures in seconds, by label, against their targets.
std::vector<PairRatios> singleTimes;

std::string DemoPath(const char* name) { return std::string(QUILLMOOR_DEMO_DIR) + "/" + name; }

}  // namespace

bool PrepareEditorDevices() {
  // The outcome is kept for the whole run: after a failure every later call returns false at once
  // instead of trying again.
  static int prepared = 0;  // 0 not yet, 1 ready, -1 failed
  if (prepared != 0) return prepared > 0;
  // Set before the work, so that each early return below leaves the failure recorded.
  prepared = -1;
  UsePlatformBackend(&quietBackend);
  const char* failureText = nullptr;
  if (InitDisplay(nullptr, &failureText) != DD_OK) {
    std::fprintf(stderr, "bench: %s\n", failureText);
    return false;
  }
  std::string refusal = LoadTileSheet(DemoPath("EX.BMP"));
  if (refusal.empty()) refusal = LoadEditorImages(DemoPath("EDIT.BMP"));
  // A missing palette counts as a failure even when both images loaded without a refusal, so the
  // message needs a text of its own.
  if (!refusal.empty() || graphicsDevice.displayPalette == nullptr) {
    std::fprintf(stderr, "bench: %s\n", refusal.empty() ? "the demo palette can't be made" : refusal.c_str());
    return false;
  }
  prepared = 1;
  return true;
}

void PrepareEditorScene() {
  if (tileMap.width != kSceneWidth) tileMap.Allocate(kSceneWidth);
  // Every tile number 0 to 255 somewhere, neighbours differing.
  for (int32_t column = 0; column < kSceneWidth; ++column) {
    // Cells side by side differ by 37 and cells one above the other by 11, modulo 256. Column 10,
    // row 3 gives 370 + 33 = 403, so tile 147.
    for (int32_t row = 0; row < kLevelRows; ++row) tileMap.SetCell(column, row, (column * 37 + row * 11) % 256);
  }
  editorState = EditorState{};
  editorState.selectedTiles[0] = 1;
}

std::string MakeScratchFolder(const char* purpose) {
  // mkdtemp overwrites the six X in place, so it needs the string's own buffer, and pattern then
  // holds the real name. An empty result means failure, and RemoveScratchFolder ignores an empty
  // name.
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmoor-bench-").string() + purpose + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

void RemoveScratchFolder(const std::string& folder) {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  unsigned char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart. After a
  // failure, bytes holds whatever was read before it.
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
  // fclose comes first in the condition so that the file is closed even after a short write. It
  // also flushes the buffer, so a full disk may show up only here.
  return std::fclose(file) == 0 && ok;
}

bool CopyDemoFile(const std::string& folder, const char* name) {
  std::vector<unsigned char> bytes;
  return ReadWholeFile(std::string(QUILLMOOR_DEMO_DIR) + "/" + name, &bytes) &&
         WriteWholeFile(folder + "/" + name, &bytes);
}

std::vector<unsigned char> MakeLevelBytes(int width) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(LevelFileSize(width)));
  for (int column = 0; column < width; ++column) {
    // The cells go out column by column, top row first within each. Column 40, row 5 gives 285,
    // stored as 29.
    for (int row = 0; row < kLevelRows; ++row) bytes.push_back(static_cast<unsigned char>((column * 7 + row) % 256));
  }
  bytes.push_back(kLevelEndByte);
  return bytes;
}

void RunPair(benchmark::State& state, const char* label, double target, const std::function<void()>& first,
             const std::function<void()>& second) {
  double firstSeconds = 0;
  double secondSeconds = 0;
  for (auto _ : state) {
    auto start = BenchClock::now();
    first();
    benchmark::ClobberMemory();
    auto middle = BenchClock::now();
    second();
    benchmark::ClobberMemory();
    auto end = BenchClock::now();
    firstSeconds += std::chrono::duration<double>(middle - start).count();
    secondSeconds += std::chrono::duration<double>(end - middle).count();
  }
  // Without an iteration or a measurable second side there is nothing to divide by, so no counter
  // is set and the summary's list stays as it was.
  if (state.iterations() == 0 || secondSeconds <= 0) return;
  double iterations = static_cast<double>(state.iterations());
  // Sums become microseconds per iteration: 0.5 s over 1000 iterations is 500.
  state.counters["first_us"] = firstSeconds / iterations * 1e6;
  state.counters["second_us"] = secondSeconds / iterations * 1e6;
  state.counters["ratio"] = firstSeconds / secondSeconds;
  for (PairRatios& pair : pairRatios) {
    if (std::strcmp(pair.label, label) == 0) {
      // Google Benchmark calls a function again with more iterations until
      // the run is long enough; the last call is the one it reports.
      pair.ratio = firstSeconds / secondSeconds;
      return;
    }
  }
  pairRatios.push_back(PairRatios{label, target, firstSeconds / secondSeconds});
}

void RecordFrameTime(double seconds) { frameSeconds = seconds; }

void RecordSeconds(const char* label, double seconds, double target) {
  // A repeated label overwrites its time but keeps its place and its first target.
  for (PairRatios& single : singleTimes) {
    if (std::string(single.label) == label) {
      single.ratio = seconds;
      return;
    }
  }
  singleTimes.push_back({label, target, seconds});
}

void FailCheck(benchmark::State& state, const char* what) {
  checkFailed = true;
  std::fprintf(stderr, "bench: %s\n", what);
  // SkipWithError does not leave the benchmark's function; the caller must return or break out of
  // its loop itself.
  state.SkipWithError(what);
}

bool AnyCheckFailed() { return checkFailed; }

void PrintRatioSummary() {
  std::printf(
      "\nRatios (time of the first over the second, both timed alternately in the same run; lower is faster):\n");
  for (const PairRatios& pair : pairRatios) {
    double ratio = pair.ratio;
    if (pair.target > 0) {
      std::printf("  %-44s %6.2f   target <= %.1f: %s\n", pair.label, ratio, pair.target,
                  ratio <= pair.target ? "met" : "MISSED");
    } else {
      std::printf("  %-44s %6.2f\n", pair.label, ratio);
    }
  }
  // The stored time is turned into a rate, so 0.002 s prints as 500 frames/s. It stays 0 when no
  // frame was recorded, and the line is left out.
  if (frameSeconds > 0) std::printf("  %-44s %6.0f frames/s\n", "editor, scripted backend", 1.0 / frameSeconds);
  for (const PairRatios& single : singleTimes) {
    // Worked out for each entry, but printed only for those with a target above 0.
    const char* verdict = single.ratio <= single.target ? "met" : "MISSED";
    if (single.target <= 0) {
      // Only shown: in milliseconds below a second.
      if (single.ratio < 1.0) {
        std::printf("  %-44s %6.2f ms\n", single.label, single.ratio * 1e3);
      } else {
        std::printf("  %-44s %6.2f s\n", single.label, single.ratio);
      }
    } else if (single.target < 1.0) {
      // Targets below a second are a frame's: in milliseconds.
      std::printf("  %-44s %6.2f ms target <= %.1f ms: %s\n", single.label, single.ratio * 1e3, single.target * 1e3,
                  verdict);
    } else {
      std::printf("  %-44s %6.2f s target <= %.1f s: %s\n", single.label, single.ratio, single.target, verdict);
    }
  }
  std::fflush(stdout);
}
