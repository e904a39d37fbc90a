// Tiled maps, through the decoder import-tmx reads them with. Input: one
// byte n, n bytes of the layer name to pick (none: the map's only one), then
// the map; the map's first byte also says in what pieces it is fed.
// Properties: a map is refused with a one-line reason, or gives a level of
// 19 to 5453 columns of 12 cells; fed in pieces it gives the same as whole
// (the place of broken XML aside);
// a level decoded and encoded again (in each layer format) decodes to the
// same cells; a tileset file is read or refused likewise.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "level_tool/tiled_map.h"

namespace {

using fuzz::Require;

std::string DecodeInPieces(const std::string& text, const std::string& layer, size_t piece, TiledMap& map) {
  TiledMapDecoder* decoder = BeginTiledMap(layer);
  Require(decoder != nullptr, "a decoder starts");
  for (size_t at = 0; at < text.size(); at += piece) {
    std::string refusal = FeedTiledMap(decoder, text.data() + at, std::min(piece, text.size() - at));
    if (!refusal.empty()) {
      AbandonTiledMap(decoder);
      return refusal;
    }
  }
  return FinishTiledMap(decoder, map);
}

void CheckRefusal(const std::string& refusal) {
  Require(refusal.find('\n') == std::string::npos && refusal.find('\r') == std::string::npos, "a refusal is one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string layer;
  std::vector<uint8_t> rest;
  if (!fuzz::SplitInput(data, size, layer, rest)) return 0;
  const std::string text(rest.begin(), rest.end());

  TiledMap map;
  std::string refusal = DecodeTiledMap(text, layer, map);
  CheckRefusal(refusal);
  const size_t piece = text.empty() ? 1 : static_cast<uint8_t>(text[0]) % 61 + 1;
  TiledMap again;
  const std::string inPieces = DecodeInPieces(text, layer, piece, again);
  Require(inPieces.empty() == refusal.empty(), "in pieces, refused or taken as whole");
  // Where the parser tells broken XML may depend on where a piece ends.
  const std::string broken = "its XML is broken";
  if (!inPieces.starts_with(broken) && !refusal.starts_with(broken)) {
    Require(inPieces == refusal, "in pieces, the same refusal");
  }

  int32_t tileWidth = 0, tileHeight = 0;
  CheckRefusal(DecodeTiledTileset(text, tileWidth, tileHeight));
  if (!refusal.empty()) return 0;

  Require(map.width >= 19 && map.width <= 5453, "a level's width");
  Require(map.cells.size() == static_cast<size_t>(map.width) * 12, "12 rows of cells");
  Require(again.cells == map.cells && again.width == map.width && again.layerName == map.layerName,
          "in pieces, the same level");
  for (TiledLayerFormat format :
       {TiledLayerFormat::Csv, TiledLayerFormat::Base64, TiledLayerFormat::Zlib, TiledLayerFormat::Gzip}) {
    std::string tmx;
    Require(EncodeTiledMap(map.cells.data(), map.width, format, "EX.BMP", tmx).empty(), "a level encodes");
    TiledMap back;
    Require(DecodeTiledMap(tmx, "", back).empty(), "the map of a level is taken");
    Require(back.cells == map.cells && back.width == map.width && back.tilesetSource.empty(),
            "the map of a level decodes to its cells");
  }
  return 0;
}
