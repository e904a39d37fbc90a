// What the benchmarks share: the demo art loaded into the editor's devices
// without a window, scratch folders, and the per-iteration times that the
// closing summary sets side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// Sets the display, the palette, tile sheet 0 and the editor images up from
// the demo art once, behind a backend with no window; false when that fails.
bool PrepareEditorDevices();
// A full view of tiles: every cell of a 100-column level holds a tile, the
// view at column 0, the box showing tile 1 and the cursor at (50, 50).
void PrepareEditorScene();

// A fresh empty folder under the system's temporary folder.
std::string MakeScratchFolder(const char* purpose);
void RemoveScratchFolder(const std::string& folder);
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>* bytes);
// Copies a file of the demo level (EX.BMP, vmr.lvl, ...) into the folder.
bool CopyDemoFile(const std::string& folder, const char* name);
// A level file of width columns in the editor's format, the end byte included.
std::vector<unsigned char> MakeLevelBytes(int width);

// Times the two sides of a pair alternately, one run of each per iteration,
// so that a noisy machine slows both alike. Reports both times and their
// ratio (first over second) as counters and keeps the ratio for the summary;
// a target of 0 means the ratio is only shown.
void RunPair(benchmark::State& state, const char* label, double target, const std::function<void()>& first,
             const std::function<void()>& second);
// Keeps the time of one frame of the whole editor for the summary.
void RecordFrameTime(double seconds);
// Keeps the latest time of a single measure for the summary, against a
// target in seconds (0: only shown).
void RecordSeconds(const char* label, double seconds, double target);
// A check before timing found the two sides of a pair differing.
void FailCheck(benchmark::State& state, const char* what);
bool AnyCheckFailed();
// The ratio of every pair that ran, against its target.
void PrintRatioSummary();
