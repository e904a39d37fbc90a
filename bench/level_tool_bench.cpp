// The level tool's picture of the widest level (5453 columns: 174,496 x 384
// pixels) against a plain row-by-row encode of the same pixels with the same
// PNG library, and its tile sheet of a photograph against its target. The tool runs as the shipped program, so its time
// includes its start, the tile sheet, the level and the safe write, and its peak memory is the whole process's.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "level/level_files.h"

extern char** environ;

namespace {

struct PictureFolder {
  std::string path;
  std::vector<unsigned char> pixels;  // the picture's palette indices, row after row
  std::vector<png_color> palette;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
};

// Runs the level tool with these arguments in the folder; false when it
// failed. With a heap counter, the program runs with it preloaded and its
// peak heap in bytes comes back; it counts what the program allocates, not
// what the process that started it held, as the kernel's peak sizes do.
bool RunTool(const std::string& path, std::vector<const char*> arguments, double* heapPeak = nullptr) {
  std::vector<std::string> settings;
  for (char** variable = environ; *variable != nullptr; ++variable) settings.emplace_back(*variable);
  std::string report = path + "/heap-peak.txt";
#ifdef QUILLMOOR_ALLOC_SHIM_PATH
  if (heapPeak != nullptr) {
    settings.push_back("LD_PRELOAD=" QUILLMOOR_ALLOC_SHIM_PATH);
    settings.push_back("QUILLMOOR_ALLOC_REPORT=" + report);
  }
#endif
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, path.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  arguments.insert(arguments.begin(), QUILLMOOR_LEVEL_TOOL_PATH);
  arguments.push_back(nullptr);
  pid_t child = 0;
  int spawned =
      posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char**>(arguments.data()), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  if (heapPeak != nullptr) {
    std::vector<unsigned char> text;
    *heapPeak = ReadWholeFile(report, &text) ? std::stod(std::string(text.begin(), text.end()) + " ") : -1;
  }
  return true;
}

bool DecodePicture(PictureFolder& folder) {
  std::FILE* file = std::fopen((folder.path + "/tool.png").c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  folder.width = png_get_image_width(png, info);
  folder.height = png_get_image_height(png, info);
  folder.depth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  folder.palette.assign(colours, colours + count);
  if (folder.depth < 8) png_set_packing(png);
  folder.pixels.resize(static_cast<size_t>(folder.width) * folder.height);
  for (png_uint_32 y = 0; y < folder.height; ++y) png_read_row(png, &folder.pixels[size_t{y} * folder.width], nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

// The same pixels encoded with the library's defaults, one row at a time.
bool EncodePlainly(const PictureFolder& folder) {
  std::FILE* file = std::fopen((folder.path + "/bound.png").c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, folder.width, folder.height, folder.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, folder.palette.data(), static_cast<int>(folder.palette.size()));
  png_write_info(png, info);
  if (folder.depth < 8) png_set_packing(png);
  for (png_uint_32 y = 0; y < folder.height; ++y) png_write_row(png, &folder.pixels[size_t{y} * folder.width]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

void BM_PictureVsPlainPng(benchmark::State& state) {
  PictureFolder folder;
  folder.path = MakeScratchFolder("picture");
  std::vector<unsigned char> level = MakeLevelBytes(kMaxLevelWidth);
  std::string settings = std::to_string(kMaxLevelWidth) + " vmr.lvl\n";
  std::vector<unsigned char> settingsBytes(settings.begin(), settings.end());
  std::vector<unsigned char> sheet;
  std::vector<unsigned char> drawn;
  std::vector<unsigned char> bound;
  bool ready = !folder.path.empty() && ReadWholeFile(std::string(QUILLMOOR_DEMO_DIR) + "/EX.BMP", &sheet) &&
               WriteWholeFile(folder.path + "/EX.BMP", &sheet) && WriteWholeFile(folder.path + "/vmr.lvl", &level) &&
               WriteWholeFile(folder.path + "/length.txt", &settingsBytes);
  double heapPeak = -1;
  if (!ready || !RunTool(folder.path, {"picture", "-o", "tool.png"}, &heapPeak) || !DecodePicture(folder) ||
      folder.width != 174496 || folder.height != 384 || !EncodePlainly(folder) ||
      !ReadWholeFile(folder.path + "/tool.png", &drawn) || !ReadWholeFile(folder.path + "/bound.png", &bound) ||
      drawn != bound) {
    RemoveScratchFolder(folder.path);
    return FailCheck(state, "the level tool's picture and the plain encode of its pixels differ");
  }
  RunPair(
      state, "level-tool picture / plain PNG encode", 1.3,
      [&] {
        benchmark::DoNotOptimize(RunTool(folder.path, {"picture", "-o", "tool.png"}));
      },
      [&] { benchmark::DoNotOptimize(EncodePlainly(folder)); });
  if (heapPeak >= 0) state.counters["tool_heap_peak_MiB"] = heapPeak / (1024.0 * 1024.0);
  state.counters["png_bytes"] = static_cast<double>(drawn.size());
  RemoveScratchFolder(folder.path);
}

// A photograph as a camera gives it, 640 x 480 RGB: smooth light and shade
// with grain on top, some 200,000 colours, written as a PNG.
bool WritePhotograph(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, 640, 480, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(640 * 3);
  uint32_t grain = 12345;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        grain = grain * 1103515245u + 12345u;
        double light = 128 + 90 * std::sin(x / (40.0 + 13 * channel) + y / 57.0) * std::cos(y / (31.0 + 7 * channel));
        int value = static_cast<int>(light) + static_cast<int>(grain >> 27) - 16;
        row[static_cast<size_t>(x) * 3 + channel] = static_cast<unsigned char>(value < 0     ? 0
                                                                               : value > 255 ? 255
                                                                                             : value);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// The shipped level-tool sheet of the photograph, started as a program:
// its start, reading the PNG, counting and reducing the colours to 254,
// matching every pixel, and the safe write of EX.BMP.
void BM_SheetOfPhotograph(benchmark::State& state) {
  const std::string folder = MakeScratchFolder("sheet");
  if (folder.empty() || !WritePhotograph(folder + "/photo.png") || !RunTool(folder, {"sheet", "photo.png"})) {
    RemoveScratchFolder(folder);
    return FailCheck(state, "level-tool sheet of the photograph failed");
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    benchmark::DoNotOptimize(RunTool(folder, {"sheet", "photo.png"}));
    RecordSeconds("level-tool sheet of a 640 x 480 photograph",
                  std::chrono::duration<double>(BenchClock::now() - start).count(), 1.0);
  }
  RemoveScratchFolder(folder);
}

}  // namespace

BENCHMARK(BM_PictureVsPlainPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SheetOfPhotograph)->Unit(benchmark::kMillisecond)->UseRealTime();
