// Blocks and columns on the widest level: a paste, a cut and a fill of a
// block of all its cells, and inserting and deleting columns that move every
// cell, each against one frame at 60 Hz; and a frame with a floating block
// shown against a plain frame. The level is loaded for editing from a scratch
// folder, as the editor loads it, so that each edit takes the whole road of
// its key (its undo step, its notice, the look at length.txt).
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "edit/block_text.h"
#include "edit/blocks.h"
#include "edit/columns.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"
#include "edit/undo_history.h"
#include "level/level_files.h"
#include "level/level_lock.h"
#include "level/tile_map.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;

// The widest level, every cell a tile, loaded for editing from a folder
// made once for the run (other benchmarks load levels of their own in
// between); the current folder is as it was afterwards.
bool LoadWidestLevel() {
  static const std::string folder = MakeScratchFolder("blocks");
  static bool written = false;
  char here[4096];
  if (folder.empty() || getcwd(here, sizeof here) == nullptr) return false;
  if (!written) {
    const std::string text = std::to_string(kMaxLevelWidth) + " vmr.lvl\n";
    const std::vector<unsigned char> settings(text.begin(), text.end());
    const std::vector<unsigned char> level = MakeLevelBytes(kMaxLevelWidth);
    written = WriteWholeFile(folder + "/length.txt", &settings) && WriteWholeFile(folder + "/vmr.lvl", &level);
    if (!written) return false;
  }
  if (chdir(folder.c_str()) != 0) return false;
  const bool loaded = LoadLevel(kLevelForEditing) == nullptr && tileMap.width == kMaxLevelWidth;
  if (chdir(here) != 0) return false;
  editorState = EditorState{};
  ResetUndoHistory();
  return loaded;
}

void SelectAll() {
  editorState.selectionShown = true;
  editorState.selecting = false;
  editorState.selectionAnchorColumn = 0;
  editorState.selectionAnchorRow = 0;
  editorState.selectionEndColumn = tileMap.width - 1;
  editorState.selectionEndRow = kLevelRows - 1;
}

// Times edit after prepare, then takes both back (undos steps, untimed) so
// that every run does the same work; fails when the edit did not do what it
// should or the undo did not bring the level back.
void TimeEdit(benchmark::State& state, const char* label, const std::function<void()>& prepare,
              const std::function<void()>& edit, const std::function<bool()>& done, int undos = 1) {
  if (!PrepareEditorDevices() || !LoadWidestLevel()) return FailCheck(state, "the widest level could not be loaded");
  const std::vector<uint8_t> before(tileMap.cells, tileMap.cells + tileMap.cellCount);
  double total = 0, slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const auto start = BenchClock::now();
    edit();
    const double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
    state.PauseTiming();
    total += seconds;
    if (seconds > slowest) slowest = seconds;
    const bool changed = done();
    for (int i = 0; i < undos; ++i) {
      ChangedColumns ignored{};
      UndoStep(0, kViewColumns, &ignored);
    }
    KeepToLevel();
    const bool restored =
        tileMap.width == kMaxLevelWidth && std::memcmp(tileMap.cells, before.data(), before.size()) == 0;
    state.ResumeTiming();
    if (!changed || !restored) {
      FailCheck(state, changed ? "the undo did not bring the level back" : "the edit did not do its work");
      break;
    }
  }
  ResetUndoHistory();
  if (state.iterations() == 0) return;
  state.counters["slowest_ms"] = slowest * 1e3;
  RecordSeconds(label, total / static_cast<double>(state.iterations()), kFrameSeconds);
}

void BM_PasteAllCells(benchmark::State& state) {
  TimeEdit(
      state, "paste of 5453 x 12 cells",
      [] {
        // A copy of the level shifted by one column, so that every cell it
        // is placed on changes.
        copiedBlock.columns = tileMap.width;
        copiedBlock.rows = kLevelRows;
        for (int32_t row = 0; row < kLevelRows; ++row) {
          for (int32_t column = 0; column < tileMap.width; ++column) {
            copiedBlock.cells[row * tileMap.width + column] =
                static_cast<uint8_t>(tileMap.GetCell((column + 1) % tileMap.width, row) + 1);
          }
        }
        editorState.blockFloating = true;
      },
      [] { PlaceFloat(0, 0); }, [] { return tileMap.GetCell(0, 0) == copiedBlock.At(0, 0); });
}

void BM_CutAllCells(benchmark::State& state) {
  TimeEdit(state, "cut of 5453 x 12 cells", SelectAll, CutSelection,
           [] { return copiedBlock.columns == kMaxLevelWidth && tileMap.GetCell(kMaxLevelWidth - 1, 11) == 0; });
}

void BM_FillAllCells(benchmark::State& state) {
  TimeEdit(
      state, "fill of 5453 x 12 cells", SelectAll, [] { FillSelection(255); },
      [] { return tileMap.GetCell(100, 5) == 255; });
}

// One column before column 0 of 5452 (one deleted first, untimed): every
// cell of the level moves.
void BM_InsertBeforeColumn0(benchmark::State& state) {
  TimeEdit(
      state, "insert before column 0, 5452 to 5453 columns",
      [] {
        editorState.selectionShown = false;
        DeleteColumnsStep(0, 1);
      },
      [] { InsertColumnsAt(0); }, [] { return tileMap.width == kMaxLevelWidth && tileMap.GetCell(0, 0) == 0; }, 2);
}

// The selection's 5434 columns of the widest level, down to 19.
void BM_DeleteAllButTheLast19(benchmark::State& state) {
  TimeEdit(
      state, "delete of 5434 columns, 5453 to 19",
      [] {
        SelectAll();
        editorState.selectionEndColumn = kMaxLevelWidth - kViewColumns - 1;
      },
      [] { DeleteColumnsAt(-1); }, [] { return tileMap.width == kViewColumns; });
}

// A frame with a block of 19 x 12 floating over the whole view and a
// selection outlined, against the same frame without them.
void BM_FloatingFrameVsPlainFrame(benchmark::State& state) {
  if (!PrepareEditorDevices()) return FailCheck(state, "the demo art could not be set up");
  PrepareEditorScene();
  copiedBlock.columns = kViewColumns;
  copiedBlock.rows = kLevelRows;
  for (int32_t i = 0; i < kViewColumns * kLevelRows; ++i) copiedBlock.cells[i] = static_cast<uint8_t>(i * 13 % 256);
  editorState.cursorX = 1;
  editorState.cursorY = 1;
  auto floating = [] {
    editorState.blockFloating = true;
    editorState.selectionShown = true;
    editorState.selectionEndColumn = 5;
    editorState.selectionEndRow = 5;
    RenderFrame();
  };
  auto plain = [] {
    editorState.blockFloating = false;
    editorState.selectionShown = false;
    RenderFrame();
  };
  RunPair(state, "frame with a floating block / plain frame", 2.0, floating, plain);
  editorState = EditorState{};
}

// The widest block as text, as Ctrl+C and Ctrl+X hand it to the clipboard,
// and the most text Ctrl+V reads (1 MiB: that block's text, its lines
// padded with blanks) read back; each against one frame.
std::vector<char>& WidestBlockText() {
  static std::vector<char> text(kMostBlockTextRead + 1);
  return text;
}

void FillWidestBlock() {
  copiedBlock.columns = kMaxLevelWidth;
  copiedBlock.rows = kLevelRows;
  for (int32_t i = 0; i < kMaxLevelWidth * kLevelRows; ++i) copiedBlock.cells[i] = static_cast<uint8_t>(i * 131 % 256);
}

void BM_WidestBlockToText(benchmark::State& state) {
  FillWidestBlock();
  std::vector<char>& text = WidestBlockText();
  double total = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    const size_t length = EncodeBlockText(copiedBlock, text.data(), text.size());
    total += std::chrono::duration<double>(BenchClock::now() - start).count();
    if (length != kMostBlockText) return FailCheck(state, "the widest block's text is not 261,744 bytes");
  }
  RecordSeconds("the widest block as text (Ctrl+C)", total / static_cast<double>(state.iterations()), kFrameSeconds);
}

void BM_MostTextToBlock(benchmark::State& state) {
  FillWidestBlock();
  std::vector<char>& text = WidestBlockText();
  EncodeBlockText(copiedBlock, text.data(), text.size());
  // Each line's end moved out to make 1 MiB in all.
  std::string padded;
  const size_t padding = (kMostBlockTextRead - kMostBlockText) / kLevelRows;
  for (int32_t row = 0; row < kLevelRows; ++row) {
    const size_t line = kMostBlockText / kLevelRows;
    padded.append(text.data() + row * line, line - 1);
    padded.append(padding + (row == 0 ? (kMostBlockTextRead - kMostBlockText) % kLevelRows : 0), ' ');
    padded += '\n';
  }
  static CopiedBlock read;
  char why[80];
  double total = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    const bool decoded = DecodeBlockText(padded.data(), padded.size(), &read, why, sizeof why);
    total += std::chrono::duration<double>(BenchClock::now() - start).count();
    if (!decoded || padded.size() != kMostBlockTextRead ||
        std::memcmp(read.cells, copiedBlock.cells, sizeof read.cells) != 0) {
      return FailCheck(state, "the 1 MiB text did not read back as the widest block");
    }
  }
  RecordSeconds("1 MiB of text read as the widest block (Ctrl+V)", total / static_cast<double>(state.iterations()),
                kFrameSeconds);
}

}  // namespace

BENCHMARK(BM_PasteAllCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutAllCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAllCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertBeforeColumn0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAllButTheLast19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatingFrameVsPlainFrame);
BENCHMARK(BM_WidestBlockToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostTextToBlock)->Unit(benchmark::kMillisecond);
