// export-tmx and import-tmx of the widest level (5453 columns) in the layer
// format Tiled packs best, base64 with zlib, in-process: the map encoded
// from the cells (EncodeTiledMap) and decoded back (DecodeTiledMap), against
// zlib's own compress and uncompress of what the layer holds, the cells as
// the 4-byte tile ids of the map.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "level/level_settings.h"
#include "level/tile_map.h"
#include "level_tool/tiled_map.h"

namespace {

struct WidestLevel {
  std::vector<uint8_t> cells;  // row after row, as the tile map keeps them
  std::vector<uint8_t> ids;    // the layer's data before zlib: id n + 1, 4 bytes little-endian
};

WidestLevel MakeWidestLevel() {
  WidestLevel level;
  std::vector<unsigned char> file = MakeLevelBytes(kMaxLevelWidth);
  level.cells.resize(static_cast<size_t>(kMaxLevelWidth) * kLevelRows);
  for (int32_t column = 0; column < kMaxLevelWidth; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) {
      level.cells[static_cast<size_t>(row) * kMaxLevelWidth + column] = file[static_cast<size_t>(column) * 12 + row];
    }
  }
  for (uint8_t cell : level.cells) {
    uint32_t id = uint32_t{cell} + 1;
    for (int shift = 0; shift < 32; shift += 8) level.ids.push_back(static_cast<uint8_t>(id >> shift));
  }
  return level;
}

bool Compress(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& packed) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  packed.resize(size);
  if (compress(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) return false;
  packed.resize(size);
  return true;
}

void BM_ExportTmxVsCompress(benchmark::State& state) {
  const WidestLevel level = MakeWidestLevel();
  std::string tmx;
  std::vector<uint8_t> packed;
  TiledMap back;
  if (!EncodeTiledMap(level.cells.data(), kMaxLevelWidth, TiledLayerFormat::Zlib, "EX.BMP", tmx).empty() ||
      !DecodeTiledMap(tmx, "", back).empty() || back.cells != level.cells || !Compress(level.ids, packed)) {
    FailCheck(state, "export-tmx: the map does not decode to the level's cells");
    return;
  }
  RunPair(
      state, "export-tmx / zlib compress (widest level)", 3.0,
      [&] {
        EncodeTiledMap(level.cells.data(), kMaxLevelWidth, TiledLayerFormat::Zlib, "EX.BMP", tmx);
        benchmark::DoNotOptimize(tmx.data());
      },
      [&] {
        Compress(level.ids, packed);
        benchmark::DoNotOptimize(packed.data());
      });
}
BENCHMARK(BM_ExportTmxVsCompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportTmxVsUncompress(benchmark::State& state) {
  const WidestLevel level = MakeWidestLevel();
  std::string tmx;
  std::vector<uint8_t> packed, unpacked(level.ids.size());
  TiledMap map;
  EncodeTiledMap(level.cells.data(), kMaxLevelWidth, TiledLayerFormat::Zlib, "EX.BMP", tmx);
  uLongf size = static_cast<uLongf>(unpacked.size());
  if (!Compress(level.ids, packed) || !DecodeTiledMap(tmx, "", map).empty() || map.cells != level.cells ||
      uncompress(unpacked.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      unpacked != level.ids) {
    FailCheck(state, "import-tmx: the map does not decode to the level's cells");
    return;
  }
  RunPair(
      state, "import-tmx / zlib uncompress (widest level)", 3.0,
      [&] {
        DecodeTiledMap(tmx, "", map);
        benchmark::DoNotOptimize(map.cells.data());
      },
      [&] {
        uLongf out = static_cast<uLongf>(unpacked.size());
        uncompress(unpacked.data(), &out, packed.data(), static_cast<uLong>(packed.size()));
        benchmark::DoNotOptimize(unpacked.data());
      });
}
BENCHMARK(BM_ImportTmxVsUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
