// Tiled maps (TMX) of levels, apart from any file: a level encoded as a map
// of 12 rows of 32 x 32 tiles with one tile layer, and a map decoded back
// into the cells of a level. The commands that read and write the files are
// in level_tool/tiled_exchange.h.
//
// The XML goes through expat, which never expands or loads an entity here:
// a map that declares anything of its own in its DOCTYPE, or refers to an
// entity it does not have, is refused, and no DTD is read. The data of the
// layer taken is decoded as the parser hands it over (CSV, base64, zlib,
// gzip), and stops at one byte past a level's cells, so what a map costs is
// one level's cells whatever it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The tile layer formats Tiled writes (Map > Map Properties > Tile Layer
// Format), less Zstandard, which is refused; the old XML one is read too.
enum class TiledLayerFormat { Csv, Base64, Zlib, Gzip };

// "csv", "base64", "zlib" or "gzip"; false for anything else.
bool ParseTiledLayerFormat(const std::string& name, TiledLayerFormat& format);

// The map of a level width columns wide whose cells lie row after row (as
// the tile map keeps them): cell n is the global tile id n + 1 of the one
// tileset, EX.BMP's 20 x 15 tiles of 32 x 32 with pure red transparent, at
// sheetSource (from the map's folder, '/' between folders). Returns "" with
// the text in tmx, or why not.
std::string EncodeTiledMap(const uint8_t* cells, int32_t width, TiledLayerFormat format, const std::string& sheetSource,
                           std::string& tmx);

struct TiledMap {
  int32_t width = 0;
  std::vector<uint8_t> cells;  // row after row, each a tile number
  std::string layerName;
  // The tileset file (.tsx) the layer's tiles come from, as the map names
  // it, when the tileset is not in the map: its tiles must be 32 x 32 too
  // (DecodeTiledTileset). Empty for a tileset in the map.
  std::string tilesetSource;
};

struct TiledMapDecoder;

// Starts to decode a map. With layerName empty the map must hold one tile
// layer, else the tile layer of that name is taken.
TiledMapDecoder* BeginTiledMap(const std::string& layerName);
// The next bytes of the file. Returns "" or the refusal; after a refusal
// the rest need not be given.
std::string FeedTiledMap(TiledMapDecoder* decoder, const char* bytes, size_t size);
// At the end of the file: "" with map filled in, or the refusal. Frees the
// decoder.
std::string FinishTiledMap(TiledMapDecoder* decoder, TiledMap& map);
// Frees a decoder that is not finished.
void AbandonTiledMap(TiledMapDecoder* decoder);

// The same for a whole text at once.
std::string DecodeTiledMap(const std::string& text, const std::string& layerName, TiledMap& map);

// The tile size of a tileset file (.tsx), under the same rules: "" or the
// refusal.
std::string DecodeTiledTileset(const std::string& text, int32_t& tileWidth, int32_t& tileHeight);
