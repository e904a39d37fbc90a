/*
 * Turns a level's cells into the text of a Tiled map and reads such a map back into cells. Reading
 * is a push parse: bytes go through Feed to Expat, whose handlers track the open elements, choose
 * one tile layer and decode its data into one array of ids as it arrives. A handler stops the
 * parse through Refuse, and the first reason given is what the caller gets. What needs the whole
 * file, such as the count of layers and the tileset an id belongs to, waits for FinishTiledMap,
 * which also frees the decoder. Writing builds the whole map in one string.
 */
#include "level_tool/tiled_map.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "level/file_names.h"
#include "level/level_settings.h"
#include "level/tile_map.h"
#include "platform/ascii.h"

namespace {

constexpr int32_t kTileSize = 32;
// A sheet of 640 x 480 pixels in tiles of 32: 640 / 32 = 20 columns and 480 / 32 = 15 rows, so 20
// x 15 = 300 tiles.
constexpr int32_t kSheetColumns = 20;
constexpr int32_t kSheetTiles = 300;
// A cell is one byte, so tiles 256 to 299 of the sheet have no place in a level.
constexpr int32_t kLargestTile = 255;
// Tiled keeps a tile's flips and rotations in the top four bits of its id.
constexpr uint32_t kFlipBits = 0xF0000000u;
// A Tiled map nests its elements a few deep, groups of layers a few more.
constexpr size_t kMaxDepth = 64;
// Bounds the list that a file can make the decoder keep, and ResolveCells copy and sort.
constexpr size_t kMaxTilesets = 1000;
// Tile layer names quoted in a message.
constexpr size_t kNamesShown = 4;
// Expat takes at most an int's worth of bytes at a time.
constexpr size_t kFeedPiece = size_t{1} << 20;

// Other is whatever the decoder has no use for. Children are matched by their parent's kind, so
// everything inside such an element becomes Other too, and a <layer> in there is passed over.
enum class Element : uint8_t { Other, Map, Tileset, Layer, Group, Data };
enum class DataFormat : uint8_t { Csv, Base64, Xml };
enum class Compression : uint8_t { None, Zlib, Gzip };

// The strings are copies, because Expat's attribute texts last no longer than the handler's call.
struct Tileset {
  uint32_t firstGid = 0;
  std::string label;   // its name, or its file for one outside the map
  std::string source;  // the file, for one outside the map
  // Both sizes stay 0 for a tileset outside the map: that file is not opened here, and its name
  // goes to the caller in TiledMap::tilesetSource.
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
};

std::string Quoted(std::string_view text) { return QuoteForMessage(std::string(text), 64); }

}  // namespace

// The state of one parse, kept here and not in the handlers' locals: text arrives in pieces cut at
// any place, so a CSV number, a group of base64 letters or a byte-order mark can begin in one call
// and end in a later one.
struct TiledMapDecoder {
  XML_Parser parser = nullptr;
  bool tilesetFile = false;  // a .tsx, not a map
  std::string layerWanted;
  std::string refusal;
  bool leadChecked = false;  // the first bytes seen: no JSON
  size_t leadSeen = 0;       // bytes before the first that tells
  size_t markSeen = 0;       // of a byte-order mark among them
  // The kinds of the elements now open, the root first, so that its size is the current depth.
  std::vector<Element> stack;

  // The map.
  int32_t width = 0;
  std::vector<Tileset> tilesets;
  // Layers inside groups count too, and the count goes on past the few names kept.
  size_t tileLayers = 0;
  std::vector<std::string> layerNames;  // the first few
  size_t matches = 0;                   // tile layers named layerWanted
  size_t chosenDepth = 0;               // the stack depth of the layer taken, or 0
  // Set as the first <data> of that layer starts, so that a second one is passed over.
  bool chosenHasData = false;
  std::string chosenName;
  int32_t tileWidth = 0, tileHeight = 0;  // a .tsx's

  // The data of the layer taken, while it comes.
  bool decoding = false;
  DataFormat format = DataFormat::Csv;
  Compression compression = Compression::None;
  // The layer's ids, and room for one more, so that data holding more than
  // the cells shows; left unfilled, as only the ids given are read.
  std::unique_ptr<uint32_t[]> ids;
  size_t cellCount = 0;
  size_t count = 0;      // ids given (CSV, XML)
  size_t byteCount = 0;  // bytes given (base64), 4 an id, little-endian
  uint64_t csvValue = 0;
  // Tells an id of 0 from no id at all, as csvValue is 0 in both cases.
  bool csvDigits = false;
  // A blank has followed the digits, so a further digit would begin a second id without a comma.
  bool csvSpaceAfter = false;
  // The letters of an unfinished group of four, 6 bits each, the latest in the lowest bits.
  uint32_t quad = 0;
  int quadCount = 0;
  int padding = 0;
  z_stream stream{};
  // True once inflateInit2 has succeeded: from then on FreeDecoder owes the stream an inflateEnd.
  bool inflating = false;
  // The compressed data has reached its own end mark. EndData takes data without it as cut short.
  bool streamEnded = false;
};

namespace {

// The first reason stays, so later calls during the same stop can't hide it. Stopping for good
// (XML_FALSE) makes the XML_Parse call that is running return an error, which Feed turns into the
// refusal. It belongs in code that a handler runs; Feed itself sets refusal directly.
void Refuse(TiledMapDecoder& d, const std::string& text) {
  if (d.refusal.empty()) d.refusal = text;
  XML_StopParser(d.parser, XML_FALSE);
}

// Expat gives the attributes as name, value, name, value and then a null, hence the steps of two.
// The text returned belongs to Expat and lasts only for the handler's call.
const char* Attribute(const XML_Char** attributes, const char* key) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], key) == 0) return attributes[i + 1];
  }
  return nullptr;
}

// A whole number of at most ten digits, nothing around it.
bool ParseNumber(const char* text, uint64_t& value) {
  if (text == nullptr || text[0] == 0) return false;
  value = 0;
  // Ten digits are enough for 4294967295, and the largest they can form, 9999999999, fits 64 bits
  // easily, so the sum can't overflow. On a failure value may hold the digits read so far.
  for (size_t i = 0; text[i] != 0; ++i) {
    if (i == 10 || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return true;
}

// The attribute as a number from 0 to limit, or a refusal naming it.
bool NumberAttribute(TiledMapDecoder& d, const XML_Char** attributes, const char* key, const char* element,
                     uint64_t limit, uint64_t& value) {
  const char* text = Attribute(attributes, key);
  if (text == nullptr) {
    Refuse(d, std::string("its <") + element + "> gives no " + key);
    return false;
  }
  if (!ParseNumber(text, value) || value > limit) {
    Refuse(d, std::string("its <") + element + "> has the " + key + " " + Quoted(text) + ", not a whole number");
    return false;
  }
  return true;
}

// Columns and rows count from 0: in a map 20 columns wide, index 45 is column 5 (45 % 20), row 2
// (45 / 20). The width must be set, which StartMap does before any layer is seen.
std::string CellPlace(const TiledMapDecoder& d, size_t index) {
  return "column " + std::to_string(index % static_cast<size_t>(d.width)) + ", row " +
         std::to_string(index / static_cast<size_t>(d.width));
}

std::string LayerLabel(const std::string& name) { return "layer " + Quoted(name); }

std::string TooManyCells(const TiledMapDecoder& d) {
  return LayerLabel(d.chosenName) + " holds more than the map's " + std::to_string(d.width) + " x 12 cells";
}

void PutGid(TiledMapDecoder& d, uint32_t gid) {
  // Tested before the write, so ids that come one by one stop at cellCount and leave the spare
  // place alone.
  if (d.count == d.cellCount) {
    Refuse(d, TooManyCells(d));
    return;
  }
  d.ids[d.count++] = gid;
}

// The ids' memory seen as bytes, so that decoded base64 needs no buffer of its own.
uint8_t* IdBytes(TiledMapDecoder& d) { return reinterpret_cast<uint8_t*>(d.ids.get()); }
// One byte more than the cells need. Filling that byte is the proof of too much data; 19 columns
// of 12 cells take 912 bytes, so the room is 913.
size_t IdByteRoom(const TiledMapDecoder& d) { return d.cellCount * 4 + 1; }

// The bytes of base64 data, 4 an id, go straight into the ids' place, and
// are read as ids at the end.
void PutIdBytes(TiledMapDecoder& d, const uint8_t* bytes, size_t size) {
  // At least 1 as long as nothing was refused, since the piece that takes the last byte also
  // refuses.
  size_t room = IdByteRoom(d) - d.byteCount;
  std::memcpy(IdBytes(d) + d.byteCount, bytes, std::min(size, room));
  d.byteCount += std::min(size, room);
  if (size >= room) Refuse(d, TooManyCells(d));
}

// The decoded bytes of base64 data: the ids themselves, or a stream
// inflated straight into their place, stopped as soon as it gives more than
// the layer's cells.
void PutDataBytes(TiledMapDecoder& d, const uint8_t* bytes, size_t size) {
  if (d.compression == Compression::None) {
    PutIdBytes(d, bytes, size);
    return;
  }
  // Empty pieces are let through here, as a call with no bytes is no extra data.
  if (d.streamEnded) {
    if (size > 0) Refuse(d, LayerLabel(d.chosenName) + " has more data after the end of its compressed data");
    return;
  }
  d.stream.next_in = const_cast<Bytef*>(bytes);
  d.stream.avail_in = static_cast<uInt>(size);
  // Output resumes where the last piece stopped. As byteCount only grows up to IdByteRoom, inflate
  // can't write past the ids however far the data would expand.
  d.stream.next_out = IdBytes(d) + d.byteCount;
  d.stream.avail_out = static_cast<uInt>(IdByteRoom(d) - d.byteCount);
  int result = inflate(&d.stream, Z_NO_FLUSH);
  d.byteCount = IdByteRoom(d) - d.stream.avail_out;
  // The spare byte was filled, so there is more than the layer holds. Correct data leaves it free,
  // which also means inflate doesn't stop for want of room and takes in the whole piece.
  // Z_BUF_ERROR with no input left only says that there was nothing to do.
  if (d.stream.avail_out == 0) {
    Refuse(d, TooManyCells(d));
  } else if (result == Z_STREAM_END) {
    d.streamEnded = true;
    if (d.stream.avail_in > 0) {
      Refuse(d, LayerLabel(d.chosenName) + " has more data after the end of its compressed data");
    }
  } else if (result != Z_OK && !(result == Z_BUF_ERROR && d.stream.avail_in == 0)) {
    const char* kind = d.compression == Compression::Zlib ? "zlib" : "gzip";
    Refuse(d, LayerLabel(d.chosenName) + ": its " + kind + " data is damaged (" +
                  (d.stream.msg != nullptr ? d.stream.msg : "inflate failed") + ")");
  }
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Collects letters in groups of four, each giving three bytes, and hands the bytes on in batches.
// An unfinished group stays in quad for the next call or for EndBase64.
void Base64Text(TiledMapDecoder& d, const char* text, size_t size) {
  // A multiple of 3 (256 groups), so whole groups fill it exactly and the test for a full buffer
  // can be an equality.
  uint8_t bytes[768];
  size_t held = 0;
  for (size_t i = 0; i < size && d.refusal.empty(); ++i) {
    char c = text[i];
    if (IsBlank(static_cast<unsigned char>(c))) continue;
    int value = Base64Value(c);
    // At most two '=' are taken, and no letter may follow one. A third falls through to the
    // refusal below, because Base64Value gives -1 for it.
    if (c == '=' && d.padding < 2) {
      ++d.padding;
      continue;
    }
    if (value < 0 || d.padding > 0) {
      // The bytes before it go first: a fault in them comes first in the file.
      PutDataBytes(d, bytes, held);
      held = 0;
      if (c == '=') {
        Refuse(d, LayerLabel(d.chosenName) + ": its base64 data has more than two '=' at its end");
      } else {
        Refuse(d, LayerLabel(d.chosenName) + ": its base64 data holds " + Quoted(std::string(1, c)) +
                      (value < 0 ? ", which is no base64" : " after its closing '='"));
      }
      break;
    }
    // "AQAA" gives the values 0, 16, 0, 0, which make 0x010000 and so the bytes 1, 0, 0: the start
    // of the id 1.
    d.quad = d.quad << 6 | static_cast<uint32_t>(value);
    if (++d.quadCount == 4) {
      bytes[held++] = static_cast<uint8_t>(d.quad >> 16);
      bytes[held++] = static_cast<uint8_t>(d.quad >> 8);
      bytes[held++] = static_cast<uint8_t>(d.quad);
      d.quad = 0;
      d.quadCount = 0;
      if (held == sizeof bytes) {
        PutDataBytes(d, bytes, held);
        held = 0;
      }
    }
  }
  if (held > 0 && d.refusal.empty()) PutDataBytes(d, bytes, held);
}

// The last two or three letters of base64 data give one or two bytes.
void EndBase64(TiledMapDecoder& d) {
  // One letter carries 6 bits, too few for a byte. The letters left over are what decides here,
  // not the '=' signs after them.
  if (d.quadCount == 1) {
    Refuse(d, LayerLabel(d.chosenName) + ": its base64 data is cut short");
    return;
  }
  if (d.quadCount == 0) return;
  uint8_t bytes[2];
  // Moves the bits to where a full group would have them. "AQ" leaves 16 in two letters; 16 << 12
  // is 0x010000, so the one byte is 1. Three letters are moved by 6 and give two bytes.
  uint32_t quad = d.quad << (6 * (4 - d.quadCount));
  bytes[0] = static_cast<uint8_t>(quad >> 16);
  bytes[1] = static_cast<uint8_t>(quad >> 8);
  PutDataBytes(d, bytes, static_cast<size_t>(d.quadCount - 1));
}

// Each id is stored when its comma comes. The last one has none, so EndData stores it.
void CsvText(TiledMapDecoder& d, const char* text, size_t size) {
  for (size_t i = 0; i < size && d.refusal.empty(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (d.csvSpaceAfter) {
        Refuse(d, LayerLabel(d.chosenName) + ": its CSV data has two tile ids with no comma between them, at cell " +
                      std::to_string(d.count));
        return;
      }
      // Checked after every digit, so the value before is at most 4294967295 and ten times that
      // plus 9 still fits 64 bits.
      d.csvValue = d.csvValue * 10 + static_cast<uint64_t>(c - '0');
      if (d.csvValue > UINT32_MAX) {
        Refuse(d, LayerLabel(d.chosenName) + ": its CSV data has a tile id past 4294967295, at cell " +
                      std::to_string(d.count));
        return;
      }
      d.csvDigits = true;
    } else if (c == ',') {
      if (!d.csvDigits) {
        Refuse(d, LayerLabel(d.chosenName) + ": its CSV data has an empty value, at cell " + std::to_string(d.count));
        return;
      }
      PutGid(d, static_cast<uint32_t>(d.csvValue));
      d.csvValue = 0;
      d.csvDigits = false;
      d.csvSpaceAfter = false;
    } else if (IsBlank(static_cast<unsigned char>(c))) {
      // Blanks before the digits leave this false, so " 12 ," is one id, while "1 2" is refused at
      // the 2.
      d.csvSpaceAfter = d.csvDigits;
    } else {
      Refuse(d, LayerLabel(d.chosenName) + ": its CSV data holds " + Quoted(std::string(1, c)) +
                    ", which is no part of a tile id, at cell " + std::to_string(d.count));
      return;
    }
  }
}

void StartData(TiledMapDecoder& d, const XML_Char** attributes) {
  // Set before the checks below, so ChosenLayerRefusal doesn't take a layer whose data was begun
  // for one with none.
  d.chosenHasData = true;
  const char* encoding = Attribute(attributes, "encoding");
  const char* compression = Attribute(attributes, "compression");
  std::string_view encodingName = encoding != nullptr ? encoding : "";
  std::string_view compressionName = compression != nullptr ? compression : "";
  // No encoding means one <tile> element a cell, which StartElement reads.
  if (encodingName.empty()) {
    d.format = DataFormat::Xml;
  } else if (encodingName == "csv") {
    d.format = DataFormat::Csv;
  } else if (encodingName == "base64") {
    d.format = DataFormat::Base64;
  } else {
    Refuse(d, LayerLabel(d.chosenName) + " is in the encoding " + Quoted(encodingName) +
                  ", which Tiled does not write: in Tiled, set Tile Layer Format in Map > Map Properties to CSV");
    return;
  }
  // Asked before the other formats, so that a map in this one gets advice that fits it.
  if (compressionName == "zstd") {
    Refuse(d, LayerLabel(d.chosenName) +
                  " is in the Zstandard-compressed format, which the kit does not read: in Tiled, set Tile Layer "
                  "Format in Map > Map Properties to Base64 (zlib compressed) or CSV, and save");
    return;
  }
  if (compressionName == "zlib" || compressionName == "gzip") {
    d.compression = compressionName == "zlib" ? Compression::Zlib : Compression::Gzip;
  } else if (!compressionName.empty()) {
    Refuse(d, LayerLabel(d.chosenName) + " is compressed with " + Quoted(compressionName) +
                  ", which Tiled does not write: in Tiled, set Tile Layer Format in Map > Map Properties to Base64 "
                  "(zlib compressed) or CSV");
    return;
  }
  if (d.compression != Compression::None && d.format != DataFormat::Base64) {
    Refuse(d, LayerLabel(d.chosenName) + " is compressed but not in base64, which Tiled never writes");
    return;
  }
  if (d.compression != Compression::None) {
    // 15 bits of window; 16 more asks for a gzip header.
    int windowBits = d.compression == Compression::Gzip ? 15 + 16 : 15;
    if (inflateInit2(&d.stream, windowBits) != Z_OK) {
      Refuse(d, "the zlib library could not start");
      return;
    }
    d.inflating = true;
  }
  // StartMap has limited the width, so this product and the memory it asks for stay small. At 19
  // columns it is 228 cells.
  d.cellCount = static_cast<size_t>(d.width) * kLevelRows;
  d.ids.reset(new (std::nothrow) uint32_t[d.cellCount + 1]);
  if (d.ids == nullptr) {
    Refuse(d, "out of memory");
    return;
  }
  // Set last: the handlers feed text and tiles to the layer only while this is true, so by then
  // the ids' memory and the stream are ready.
  d.decoding = true;
}

// Finishes whatever the last piece left open, then checks the amount. If it refuses nothing, ids
// holds exactly cellCount ids, which ResolveCells relies on.
void EndData(TiledMapDecoder& d) {
  d.decoding = false;
  if (d.format == DataFormat::Csv && d.csvDigits) PutGid(d, static_cast<uint32_t>(d.csvValue));
  if (d.format == DataFormat::Base64) EndBase64(d);
  if (!d.refusal.empty()) return;
  const std::string layer = LayerLabel(d.chosenName);
  // On a little-endian machine the bytes are the ids already. Elsewhere each id is put together
  // from its own four bytes, which are read before it is written, so this works in place.
  if (d.format == DataFormat::Base64) {
    d.count = d.byteCount / 4;
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < d.count; ++i) {
        const uint8_t* id = IdBytes(d) + i * 4;
        d.ids[i] = uint32_t{id[0]} | uint32_t{id[1]} << 8 | uint32_t{id[2]} << 16 | uint32_t{id[3]} << 24;
      }
    }
  }
  // The cut is told first, because it would also cause the wrong lengths tested after it. For CSV
  // and XML byteCount is 0, so the test for whole ids passes.
  if (d.compression != Compression::None && !d.streamEnded) {
    Refuse(d, layer + ": its compressed data ends before its own end (the file is damaged or cut short)");
  } else if (d.byteCount % 4 != 0) {
    Refuse(d, layer + ": its data is not a whole number of tile ids (4 bytes each)");
  } else if (d.count != d.cellCount) {
    Refuse(d, layer + " holds " + std::to_string(d.count) + " cells; the map's " + std::to_string(d.width) +
                  " x 12 are " + std::to_string(d.cellCount));
  }
}

// Sets width only once everything has passed. The numbers in the messages (12, 32, 5453, 19) are
// written out, so a change to the constants has to change them too.
bool StartMap(TiledMapDecoder& d, const XML_Char** attributes) {
  const char* infinite = Attribute(attributes, "infinite");
  // Asked before the size, so that an infinite map is told of that and not of its height. A map
  // without the attribute counts as one of a fixed size.
  if (infinite != nullptr && std::strcmp(infinite, "0") != 0) {
    Refuse(d,
           "it is an infinite map; a level is a map of a fixed size: in Tiled, untick Infinite in Map > Map "
           "Properties, make it 12 rows high with Map > Resize Map, and save");
    return false;
  }
  const char* orientation = Attribute(attributes, "orientation");
  if (orientation != nullptr && std::strcmp(orientation, "orthogonal") != 0) {
    Refuse(d, "its orientation is " + Quoted(orientation) +
                  "; a level is an orthogonal map: in Tiled, set Orientation in Map > Map Properties to Orthogonal");
    return false;
  }
  uint64_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
  if (!NumberAttribute(d, attributes, "width", "map", UINT32_MAX, width) ||
      !NumberAttribute(d, attributes, "height", "map", UINT32_MAX, height) ||
      !NumberAttribute(d, attributes, "tilewidth", "map", UINT32_MAX, tileWidth) ||
      !NumberAttribute(d, attributes, "tileheight", "map", UINT32_MAX, tileHeight)) {
    return false;
  }
  if (height != kLevelRows) {
    Refuse(d, "it is " + std::to_string(height) +
                  " rows high; a level is 12: in Tiled, give it a height of 12 with Map > Resize Map");
    return false;
  }
  if (tileWidth != kTileSize || tileHeight != kTileSize) {
    Refuse(d, "its tiles are " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                  " pixels; a level's are 32 x 32: in Tiled, set Tile Width and Tile Height in Map > Map Properties");
    return false;
  }
  // Compared as 64-bit numbers before the cast to int32_t below, where 4294967295 would turn into
  // -1.
  if (width > static_cast<uint64_t>(kMaxLevelWidth)) {
    Refuse(d, "it is " + std::to_string(width) +
                  " columns wide; a level has at most 5453 (what the calculator holds): in Tiled, make it narrower "
                  "with Map > Resize Map");
    return false;
  }
  if (width < static_cast<uint64_t>(kMinLevelWidth)) {
    Refuse(d, "it is " + std::to_string(width) +
                  " columns wide; a level has at least 19 (the editor's view): in Tiled, make it wider with Map > "
                  "Resize Map");
    return false;
  }
  d.width = static_cast<int32_t>(width);
  return true;
}

void StartTileset(TiledMapDecoder& d, const XML_Char** attributes) {
  if (d.tilesets.size() == kMaxTilesets) {
    Refuse(d, "it has more than " + std::to_string(kMaxTilesets) + " tilesets");
    return;
  }
  Tileset tileset;
  uint64_t firstGid = 0;
  // Needed for both kinds of tileset: it is what the ids in the layers count from.
  if (!NumberAttribute(d, attributes, "firstgid", "tileset", UINT32_MAX, firstGid)) return;
  tileset.firstGid = static_cast<uint32_t>(firstGid);
  const char* source = Attribute(attributes, "source");
  const char* name = Attribute(attributes, "name");
  if (source != nullptr) {
    tileset.source = source;
    tileset.label = source;
  } else {
    tileset.label = name != nullptr ? name : "";
    uint64_t tileWidth = 0, tileHeight = 0;
    if (!NumberAttribute(d, attributes, "tilewidth", "tileset", UINT32_MAX, tileWidth) ||
        !NumberAttribute(d, attributes, "tileheight", "tileset", UINT32_MAX, tileHeight)) {
      return;
    }
    // Clamped so that 4294967295 becomes 2147483647 and not a negative number. The size is judged
    // in ResolveCells, and only for the tileset the layer draws with, so one of another size that
    // goes unused does no harm.
    tileset.tileWidth = static_cast<int32_t>(std::min<uint64_t>(tileWidth, INT32_MAX));
    tileset.tileHeight = static_cast<int32_t>(std::min<uint64_t>(tileHeight, INT32_MAX));
  }
  d.tilesets.push_back(std::move(tileset));
}

// Whether this tile layer is the one taken; the first of several is not
// known to be wrong until the second comes.
bool StartLayer(TiledMapDecoder& d, const XML_Char** attributes) {
  const char* given = Attribute(attributes, "name");
  std::string name = given != nullptr ? given : "";
  // Counted before the choice, for ChosenLayerRefusal to see at the end whether the choice was the
  // only one possible.
  ++d.tileLayers;
  if (d.layerNames.size() < kNamesShown) d.layerNames.push_back(name);
  bool chosen = false;
  if (d.layerWanted.empty()) {
    chosen = d.tileLayers == 1;
  } else if (name == d.layerWanted) {
    // The count goes on at later layers of the same name; only the first of them is taken.
    chosen = ++d.matches == 1;
  }
  if (!chosen) return false;
  d.chosenName = name;
  uint64_t width = 0, height = 0;
  const char* widthText = Attribute(attributes, "width");
  const char* heightText = Attribute(attributes, "height");
  // A size left out is accepted, since EndData still compares the count of cells with the map's.
  // One that is given must agree with the map.
  if ((widthText != nullptr && (!ParseNumber(widthText, width) || width != static_cast<uint64_t>(d.width))) ||
      (heightText != nullptr && (!ParseNumber(heightText, height) || height != kLevelRows))) {
    Refuse(d, LayerLabel(name) + " is " + Quoted(widthText != nullptr ? widthText : "") + " x " +
                  Quoted(heightText != nullptr ? heightText : "") + " cells; the map is " + std::to_string(d.width) +
                  " x 12");
    return false;
  }
  return true;
}

void StartRoot(TiledMapDecoder& d, std::string_view name, const XML_Char** attributes) {
  if (d.tilesetFile) {
    if (name != "tileset") {
      Refuse(d, "it is no Tiled tileset: its first element is <" + std::string(name) + ">, not <tileset>");
      return;
    }
    uint64_t tileWidth = 0, tileHeight = 0;
    // If either is missing or unreadable, both sizes stay 0 and the refusal is what
    // DecodeTiledTileset returns.
    if (NumberAttribute(d, attributes, "tilewidth", "tileset", UINT32_MAX, tileWidth) &&
        NumberAttribute(d, attributes, "tileheight", "tileset", UINT32_MAX, tileHeight)) {
      d.tileWidth = static_cast<int32_t>(std::min<uint64_t>(tileWidth, INT32_MAX));
      d.tileHeight = static_cast<int32_t>(std::min<uint64_t>(tileHeight, INT32_MAX));
    }
    return;
  }
  if (name == "tileset") {
    Refuse(d, "it is a Tiled tileset, not a map: give the map (.tmx) that uses it");
  } else if (name != "map") {
    Refuse(d, "it is no Tiled map: its first element is <" + std::string(name) + ">, not <map>");
  } else {
    StartMap(d, attributes);
  }
}

// Decides by the element's name and its parent's kind together, then pushes one kind, which
// EndElement pops.
void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& d = *static_cast<TiledMapDecoder*>(data);
  // Expat may still make a few calls after it is told to stop, so the handlers look for a refusal
  // themselves.
  if (!d.refusal.empty()) return;
  if (d.stack.size() == kMaxDepth) {
    Refuse(d, "its elements nest more than " + std::to_string(kMaxDepth) + " deep; a Tiled map's nest a few");
    return;
  }
  std::string_view element = name;
  Element kind = Element::Other;
  Element parent = d.stack.empty() ? Element::Other : d.stack.back();
  if (d.stack.empty()) {
    StartRoot(d, element, attributes);
    // With Other as the root of a .tsx, nothing below it matches, and only the root's attributes
    // are read.
    kind = d.tilesetFile ? Element::Other : Element::Map;
  } else if (parent == Element::Map && element == "tileset") {
    kind = Element::Tileset;
    StartTileset(d, attributes);
  } else if ((parent == Element::Map || parent == Element::Group) && element == "layer") {
    kind = Element::Layer;
    // The layer itself is pushed at the end of this function, hence the 1: in a map with no groups
    // the stack holds 1 here and the layer's depth is 2. Its <data> then finds the stack at
    // exactly that size.
    if (StartLayer(d, attributes)) d.chosenDepth = d.stack.size() + 1;
  } else if ((parent == Element::Map || parent == Element::Group) && element == "group") {
    kind = Element::Group;
  } else if (parent == Element::Layer && element == "data") {
    kind = Element::Data;
    if (d.chosenDepth == d.stack.size() && !d.chosenHasData) StartData(d, attributes);
  } else if (parent == Element::Data && element == "chunk") {
    // Refused in any tile layer, not just the one taken.
    Refuse(d, "its layers are in chunks, as an infinite map's: in Tiled, untick Infinite in Map > Map Properties");
  } else if (parent == Element::Data && element == "tile" && d.decoding && d.format == DataFormat::Xml) {
    uint64_t gid = 0;
    // A <tile> without a gid is an empty cell and gives the id 0. Leaving it out would move all
    // cells after it by one.
    const char* text = Attribute(attributes, "gid");
    if (text != nullptr && (!ParseNumber(text, gid) || gid > UINT32_MAX)) {
      Refuse(d, LayerLabel(d.chosenName) + " has the tile id " + Quoted(text) + ", not a whole number");
      return;
    }
    PutGid(d, static_cast<uint32_t>(gid));
  }
  d.stack.push_back(kind);
}

void XMLCALL EndElement(void* data, const XML_Char*) {
  auto& d = *static_cast<TiledMapDecoder*>(data);
  if (!d.refusal.empty() || d.stack.empty()) return;
  if (d.stack.back() == Element::Data && d.decoding) EndData(d);
  // Cleared as the layer closes; otherwise the next layer at the same depth would pass for the one
  // taken.
  if (d.chosenDepth == d.stack.size() && d.stack.back() == Element::Layer) d.chosenDepth = 0;
  d.stack.pop_back();
}

void XMLCALL CharacterData(void* data, const XML_Char* text, int length) {
  auto& d = *static_cast<TiledMapDecoder*>(data);
  // While decoding is true the <data> element is open, so the stack isn't empty. Text inside an
  // element nested in the data has another kind on top and is left out.
  if (!d.refusal.empty() || !d.decoding || d.stack.back() != Element::Data) return;
  if (d.format == DataFormat::Csv) CsvText(d, text, static_cast<size_t>(length));
  if (d.format == DataFormat::Base64) Base64Text(d, text, static_cast<size_t>(length));
}

void XMLCALL StartDoctype(void* data, const XML_Char*, const XML_Char* systemId, const XML_Char* publicId,
                          int hasInternalSubset) {
  auto& d = *static_cast<TiledMapDecoder*>(data);
  // Entities an outside DTD would declare are left out of attributes
  // without a word, so no such DTD is taken even unread.
  if (systemId != nullptr || publicId != nullptr) {
    Refuse(d, "its DOCTYPE names an outside DTD, " + Quoted(systemId != nullptr ? systemId : publicId) +
                  ", which the kit does not read (a Tiled map names none): delete the <!DOCTYPE> line");
  } else if (hasInternalSubset) {
    Refuse(d,
           "its DOCTYPE declares things of its own (between [ and ]), such as entities; a Tiled map declares "
           "none, and the kit expands no entity");
  }
}

void XMLCALL EntityDeclaration(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
  Refuse(*static_cast<TiledMapDecoder*>(data),
         "it declares the entity " + Quoted(name) + "; a Tiled map declares none, and the kit expands no entity");
}

void XMLCALL SkippedEntity(void* data, const XML_Char* name, int) {
  Refuse(*static_cast<TiledMapDecoder*>(data),
         "it refers to the entity " + Quoted(name) + ", which the kit does not read (a Tiled map has none)");
}

int XMLCALL ExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char* systemId,
                           const XML_Char*) {
  // Expat passes this handler the parser and not the user data, so the decoder is fetched from it.
  // The error returned ends the parse, and ParseFailure then prefers the refusal set here.
  Refuse(*static_cast<TiledMapDecoder*>(XML_GetUserData(parser)),
         "it refers to the outside file " + Quoted(systemId != nullptr ? systemId : "") +
             ", which the kit does not read (a Tiled map refers to none)");
  return XML_STATUS_ERROR;
}

// Returns null when the decoder or the parser can't be allocated, having freed what it had.
// Otherwise the caller owns the result and must end with FreeDecoder.
TiledMapDecoder* BeginDecoder(bool tilesetFile, const std::string& layerName) {
  auto* d = new (std::nothrow) TiledMapDecoder;
  if (d == nullptr) return nullptr;
  d->tilesetFile = tilesetFile;
  d->layerWanted = layerName;
  d->parser = XML_ParserCreate(nullptr);
  if (d->parser == nullptr) {
    delete d;
    return nullptr;
  }
  d->stack.reserve(kMaxDepth);
  // Has to be set before the first parse, as each handler casts this pointer back to the decoder.
  XML_SetUserData(d->parser, d);
  XML_SetParamEntityParsing(d->parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(d->parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(d->parser, CharacterData);
  XML_SetStartDoctypeDeclHandler(d->parser, StartDoctype);
  XML_SetEntityDeclHandler(d->parser, EntityDeclaration);
  XML_SetSkippedEntityHandler(d->parser, SkippedEntity);
  XML_SetExternalEntityRefHandler(d->parser, ExternalEntity);
  return d;
}

std::string ParseFailure(TiledMapDecoder& d) {
  // A stop asked for by a handler also shows up as a parse error, so its reason goes before
  // Expat's own text.
  if (!d.refusal.empty()) return d.refusal;
  // Expat counts lines from 1 but columns from 0, hence the 1 added to the column alone.
  return "its XML is broken at line " + std::to_string(XML_GetCurrentLineNumber(d.parser)) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(d.parser) + 1) + ": " + XML_ErrorString(XML_GetErrorCode(d.parser));
}

// A Tiled map saved as JSON starts with a brace, which XML never does;
// before it, a byte-order mark and white space, in any pieces.
bool LooksLikeJson(TiledMapDecoder& d, const char* bytes, size_t size) {
  static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  for (size_t i = 0; i < size; ++i, ++d.leadSeen) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // markSeen equals leadSeen only while every byte so far belonged to the mark, so the mark
    // counts at the very start and nowhere later. For EF BB BF, a line break and '{', three bytes
    // go here, the break is skipped as a blank and the brace decides.
    if (d.leadSeen < sizeof kMark && d.markSeen == d.leadSeen && c == kMark[d.leadSeen]) {
      ++d.markSeen;
      continue;
    }
    if (IsBlank(c)) continue;
    // The first byte that tells settles it either way, so later pieces are not looked at again.
    d.leadChecked = true;
    return c == '{' || c == '[';
  }
  return false;
}

std::string Feed(TiledMapDecoder* d, const char* bytes, size_t size, bool last) {
  // A refusal lasts: feeding on after one gives the same reason again and doesn't touch the
  // stopped parser.
  if (!d->refusal.empty()) return d->refusal;
  if (!d->leadChecked && LooksLikeJson(*d, bytes, size)) {
    d->refusal = d->tilesetFile ? "it is a tileset saved as JSON; the kit reads the TMX one (.tsx)"
                                : "it is a map saved as JSON; the kit reads TMX: in Tiled, save it with File > Save "
                                  "As as a Tiled map file (*.tmx)";
    return d->refusal;
  }
  // The second condition lets an empty last call go round once, because Expat finds a file that is
  // cut short only when it is told of the end. With last and some bytes, the final piece carries
  // that mark and the loop breaks there.
  for (size_t done = 0; done < size || (last && done == size);) {
    size_t piece = std::min(size - done, kFeedPiece);
    bool end = last && done + piece == size;
    if (XML_Parse(d->parser, bytes + done, static_cast<int>(piece), end ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      d->refusal = ParseFailure(*d);
      return d->refusal;
    }
    done += piece;
    if (end) break;
  }
  return "";
}

void FreeDecoder(TiledMapDecoder* d) {
  if (d == nullptr) return;
  // Only after a successful inflateInit2; a plain layer, or one refused before that point, has no
  // stream to end.
  if (d->inflating) inflateEnd(&d->stream);
  XML_ParserFree(d->parser);
  delete d;
}

std::string ListNames(const TiledMapDecoder& d) {
  std::string list;
  // " and " stands before the last name only if all names are listed. Two layers read "a" and "b";
  // six read "a", "b", "c", "d" and 2 more.
  for (size_t i = 0; i < d.layerNames.size(); ++i) {
    list += (i == 0                                                                ? ""
             : i + 1 == d.layerNames.size() && d.tileLayers == d.layerNames.size() ? " and "
                                                                                   : ", ") +
            Quoted(d.layerNames[i]);
  }
  if (d.tileLayers > d.layerNames.size())
    list += " and " + std::to_string(d.tileLayers - d.layerNames.size()) + " more";
  return list;
}

// Can be asked only after the whole file is parsed, since a second layer may come at its very end.
// An empty result also means that the chosen layer's ids are there and complete.
std::string ChosenLayerRefusal(const TiledMapDecoder& d) {
  if (d.tileLayers == 0) return "it has no tile layer";
  if (d.layerWanted.empty() && d.tileLayers > 1) {
    return "it has " + std::to_string(d.tileLayers) + " tile layers, " + ListNames(d) +
           "; pick the one to import with --layer NAME";
  }
  if (!d.layerWanted.empty() && d.matches == 0) {
    return "it has no tile layer named " + Quoted(d.layerWanted) + "; its tile layers are " + ListNames(d);
  }
  if (d.matches > 1) {
    return "it has " + std::to_string(d.matches) + " tile layers named " + Quoted(d.layerWanted) +
           "; in Tiled, rename all but the one to import";
  }
  if (!d.chosenHasData) return LayerLabel(d.chosenName) + " holds no data";
  return "";
}

// The cells from the ids: one tileset, no flips, tiles 0 to 255. The
// first pass tells whether every id is a plain tile of the first tileset
// used; only a layer that is not needs the second, which says where.
std::string ResolveCells(TiledMapDecoder& d, TiledMap& map) {
  std::vector<Tileset> tilesets = d.tilesets;
  // Sorted so that the search below can find an id's tileset, as nothing makes the file list them
  // in order. The list isn't changed after this, so pointers into it stay valid.
  std::stable_sort(tilesets.begin(), tilesets.end(),
                   [](const Tileset& a, const Tileset& b) { return a.firstGid < b.firstGid; });
  const uint32_t* ids = d.ids.get();
  const size_t count = d.cellCount;
  uint32_t lowest = UINT32_MAX;  // of the ids other than 0, less one
  uint32_t highest = 0;
  uint32_t flips = 0;
  for (size_t i = 0; i < count; ++i) {
    // For an empty cell 0 - 1 wraps to 4294967295 and so never lowers the minimum. The ids 0, 5, 3
    // give lowest 2, and lowest + 1 is 3, the smallest id in use.
    lowest = std::min(lowest, ids[i] - 1);
    highest = std::max(highest, ids[i]);
    // Collects the bits of all ids, so one test afterwards tells whether any tile is flipped.
    flips |= ids[i];
  }
  auto tilesetOf = [&](uint32_t gid) -> const Tileset* {
    // Finds the first tileset that starts past the id and steps back one. With tilesets at 1 and
    // 301, id 300 belongs to the first and 301 to the second. An id below the lowest start has
    // none and gives null.
    auto after = std::upper_bound(tilesets.begin(), tilesets.end(), gid,
                                  [](uint32_t value, const Tileset& t) { return value < t.firstGid; });
    return after == tilesets.begin() ? nullptr : &*(after - 1);
  };
  // Done before the checks, so after a refusal map may be partly filled; its contents count only
  // when the result is "".
  map.cells.resize(count);
  const Tileset* used = highest == 0 ? nullptr : tilesetOf(lowest + 1);
  if ((flips & kFlipBits) == 0 && used != nullptr) {
    // One past the last id this tileset may give: the start of the next one, or 2 to the power of
    // 32, which needs the 64-bit type.
    uint64_t end = used + 1 < tilesets.data() + tilesets.size() ? (used + 1)->firstGid : uint64_t{1} << 32;
    // Also no more than 256 tiles. With tilesets at 1 and 301 the end is the smaller of 301 and
    // 257, so the ids 1 to 256 pass as tiles 0 to 255.
    end = std::min<uint64_t>(end, uint64_t{used->firstGid} + kLargestTile + 1);
    // The smallest id is at or past the tileset's start, so if the largest is below the end, all
    // those between are in range and need no test of their own.
    if (highest < end) {
      const uint32_t first = used->firstGid;
      // Empty cells become tile 0, as does the tileset's first tile: a level's cell has no value
      // for empty.
      for (size_t i = 0; i < count; ++i) map.cells[i] = static_cast<uint8_t>(ids[i] == 0 ? 0 : ids[i] - first);
    } else {
      used = nullptr;
    }
  } else if (highest != 0) {
    used = nullptr;
  } else {
    std::fill(map.cells.begin(), map.cells.end(), 0);
  }
  const std::string layer = LayerLabel(d.chosenName);
  if (used == nullptr && highest != 0) {
    // Cell by cell, for the place of the first that is not.
    const Tileset* first = nullptr;
    size_t firstAt = 0;
    for (size_t i = 0; i < count; ++i) {
      uint32_t gid = ids[i];
      // Looked at before the id is used to find a tileset, because the flip bits would make it a
      // huge number.
      if ((gid & kFlipBits) != 0) {
        return layer + ": the tile at " + CellPlace(d, i) +
               " is flipped or rotated (X, Y or Z in Tiled); a level's tiles can't be: paint it again unflipped";
      }
      if (gid == 0) continue;
      const Tileset* tileset = tilesetOf(gid);
      if (tileset == nullptr) {
        return layer + ": the tile at " + CellPlace(d, i) + " has the id " + std::to_string(gid) +
               ", which no tileset of the map holds";
      }
      if (first == nullptr) {
        first = tileset;
        firstAt = i;
      } else if (first != tileset) {
        return layer + " draws with two tilesets, " + Quoted(first->label) + " (at " + CellPlace(d, firstAt) +
               ") and " + Quoted(tileset->label) + " (at " + CellPlace(d, i) +
               "); a level's tiles come from one: paint the layer with one tileset's tiles";
      }
      // Can't go below 0, as tilesetOf returns a tileset that starts at or before the id.
      uint32_t tile = gid - tileset->firstGid;
      if (tile > static_cast<uint32_t>(kLargestTile)) {
        return layer + ": the tile at " + CellPlace(d, i) + " is tile " + std::to_string(tile) + " of " +
               Quoted(tileset->label) + "; a level's cells hold tiles 0 to 255 (the first 12 rows of EX.BMP and " +
               "16 tiles of its 13th): paint it with one of those";
      }
    }
    return "the layer's tiles could not be told";  // not reached: the first pass found one of the above
  }
  // Only a tileset inside the map has its size at hand here.
  if (used != nullptr && used->source.empty() && (used->tileWidth != kTileSize || used->tileHeight != kTileSize)) {
    return "its tileset " + Quoted(used->label) + " has tiles of " + std::to_string(used->tileWidth) + " x " +
           std::to_string(used->tileHeight) + " pixels; a level's are 32 x 32, as EX.BMP's";
  }
  // Empty both for a tileset inside the map and for a layer with no tiles at all; the caller has
  // no file to check in either case.
  map.tilesetSource = used != nullptr ? used->source : "";
  map.width = d.width;
  map.layerName = d.chosenName;
  return "";
}

// Base64 of bytes, appended to text.
void AppendBase64(const uint8_t* bytes, size_t size, std::string& text) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t at = text.size();
  // Four letters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8 letters.
  text.resize(at + (size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t quad = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text[at++] = kLetters[quad >> 18];
    text[at++] = kLetters[(quad >> 12) & 63];
    text[at++] = kLetters[(quad >> 6) & 63];
    text[at++] = kLetters[quad & 63];
  }
  // One or two bytes are left over, and '=' fills the group. The single byte 1 makes 0x010000 and
  // so "AQ==", which EndBase64 turns back into 1.
  if (i < size) {
    uint32_t quad = uint32_t{bytes[i]} << 16 | (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0);
    text[at++] = kLetters[quad >> 18];
    text[at++] = kLetters[(quad >> 12) & 63];
    text[at++] = i + 1 < size ? kLetters[(quad >> 6) & 63] : '=';
    text[at++] = '=';
  }
}

// Deflates bytes as zlib or gzip data (the gzip header says no system, so
// the map is the same on every one).
bool Compress(const std::vector<uint8_t>& bytes, bool gzip, std::vector<uint8_t>& packed) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // zlib keeps a pointer to this until the header is written, so it must outlive deflate. Zeroed,
  // it also holds no time and no file name.
  gz_header header{};
  header.os = 255;
  if (gzip && deflateSetHeader(&stream, &header) != Z_OK) {
    deflateEnd(&stream);
    return false;
  }
  // Asked after deflateSetHeader, since the bound takes the header into account. With that much
  // room a single deflate call can finish, so anything but Z_STREAM_END is a failure.
  packed.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  int result = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

// Well-formed UTF-8 with no control character, as a map's text must be.
bool IsMapText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so it starts a pair such as
    // C3 A9. A byte that can't start a character gives 0 and is refused.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Tabs and line breaks go too: in an attribute XML would give them back as spaces, and the
    // path would be another one.
    if (length == 0 || i + length > text.size() || c < 0x20 || c == 0x7F) return false;
    // 0xC0 and 0xC1 could only spell, in two bytes, a character that fits in one, which UTF-8
    // forbids.
    if (length == 2 && c < 0xC2) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

std::string EscapeAttribute(const std::string& text) {
  std::string escaped;
  // Goes over the original text once, so the '&' of an entity just written isn't escaped again. A
  // single quote may stay, as the attribute is written in double quotes.
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

bool ParseTiledLayerFormat(const std::string& name, TiledLayerFormat& format) {
  struct Name {
    const char* name;
    TiledLayerFormat format;
  };
  static constexpr Name kNames[] = {{"csv", TiledLayerFormat::Csv},
                                    {"base64", TiledLayerFormat::Base64},
                                    {"zlib", TiledLayerFormat::Zlib},
                                    {"gzip", TiledLayerFormat::Gzip}};
  // The name must match exactly, lower case included. For an unknown one format stays as it was.
  for (const Name& candidate : kNames) {
    if (name == candidate.name) {
      format = candidate.format;
      return true;
    }
  }
  return false;
}

std::string EncodeTiledMap(const uint8_t* cells, int32_t width, TiledLayerFormat format, const std::string& sheetSource,
                           std::string& tmx) {
  // Checked first, so that a refusal for the path leaves tmx untouched.
  if (!IsMapText(sheetSource)) {
    return "the path to the tile sheet, " + QuoteForMessage(sheetSource, 64) +
           ", is no UTF-8 text, which a map must hold";
  }
  const std::string columns = std::to_string(width);
  tmx.clear();
  // Four characters a cell, as the longest id with its comma is "256,", and 1024 for the elements
  // around them.
  tmx.reserve(static_cast<size_t>(width) * kLevelRows * 4 + 1024);
  tmx += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  tmx += "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"" + columns +
         "\" height=\"12\" tilewidth=\"32\" tileheight=\"32\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"1\">\n";
  // firstgid is 1 because the id 0 means an empty cell in Tiled. This is why each id written below
  // is the cell plus 1, and why ResolveCells takes the start off again.
  tmx += " <tileset firstgid=\"1\" name=\"EX.BMP\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"" +
         std::to_string(kSheetTiles) + "\" columns=\"" + std::to_string(kSheetColumns) + "\">\n";
  tmx += "  <image source=\"" + EscapeAttribute(sheetSource) + "\" trans=\"ff0000\" width=\"640\" height=\"480\"/>\n";
  tmx += " </tileset>\n";
  tmx += " <layer id=\"1\" name=\"level\" width=\"" + columns + "\" height=\"12\">\n";
  const size_t cellCount = static_cast<size_t>(width) * kLevelRows;
  if (format == TiledLayerFormat::Csv) {
    // As Tiled writes it: a row a line, each but the last ending in a comma.
    tmx += "  <data encoding=\"csv\">\n";
    char number[8];
    for (size_t i = 0; i < cellCount; ++i) {
      int length = 0;
      // Digits come out lowest first and are then copied backwards: cell 41 has the id 42, kept as
      // '2', '4' and written "42". The id is at least 1, so there is always a digit.
      for (int value = cells[i] + 1; value > 0; value /= 10) number[length++] = static_cast<char>('0' + value % 10);
      while (length > 0) tmx += number[--length];
      // The comma goes before the line break, and the very last cell gets none.
      if (i + 1 < cellCount) tmx += ',';
      if ((i + 1) % static_cast<size_t>(width) == 0) tmx += '\n';
    }
  } else {
    // Four bytes an id, lowest first. The largest id, 256 for cell 255, is the bytes 0, 1, 0, 0,
    // so two bytes are set and the rest stay 0.
    std::vector<uint8_t> gids(cellCount * 4, 0);
    for (size_t i = 0; i < cellCount; ++i) {
      uint32_t gid = uint32_t{cells[i]} + 1;
      gids[i * 4] = static_cast<uint8_t>(gid);
      gids[i * 4 + 1] = static_cast<uint8_t>(gid >> 8);
    }
    if (format == TiledLayerFormat::Base64) {
      tmx += "  <data encoding=\"base64\">\n   ";
      AppendBase64(gids.data(), gids.size(), tmx);
    } else {
      bool gzip = format == TiledLayerFormat::Gzip;
      std::vector<uint8_t> packed;
      // tmx then holds the unfinished start of a map, so it may be used only when the result is
      // "".
      if (!Compress(gids, gzip, packed)) return "the zlib library failed to compress the cells";
      tmx += std::string("  <data encoding=\"base64\" compression=\"") + (gzip ? "gzip" : "zlib") + "\">\n   ";
      AppendBase64(packed.data(), packed.size(), tmx);
    }
    tmx += "\n  ";
  }
  tmx += "</data>\n </layer>\n</map>\n";
  return "";
}

TiledMapDecoder* BeginTiledMap(const std::string& layerName) { return BeginDecoder(false, layerName); }

// Keeps the decoder alive even when it refuses: the caller must then call AbandonTiledMap, or
// FinishTiledMap for the same reason again.
std::string FeedTiledMap(TiledMapDecoder* decoder, const char* bytes, size_t size) {
  return Feed(decoder, bytes, size, false);
}

// Frees the decoder whatever the outcome, so it must not be used or abandoned afterwards. The
// order matters: the end of the file is parsed first, the choice of layer checked next, and only
// then are the ids read, which may not exist before.
std::string FinishTiledMap(TiledMapDecoder* decoder, TiledMap& map) {
  std::string refusal = Feed(decoder, "", 0, true);
  if (refusal.empty()) refusal = ChosenLayerRefusal(*decoder);
  if (refusal.empty()) refusal = ResolveCells(*decoder, map);
  FreeDecoder(decoder);
  return refusal;
}

void AbandonTiledMap(TiledMapDecoder* decoder) { FreeDecoder(decoder); }

std::string DecodeTiledMap(const std::string& text, const std::string& layerName, TiledMap& map) {
  TiledMapDecoder* decoder = BeginTiledMap(layerName);
  if (decoder == nullptr) return "out of memory";
  std::string refusal = FeedTiledMap(decoder, text.data(), text.size());
  if (!refusal.empty()) {
    AbandonTiledMap(decoder);
    return refusal;
  }
  // Nothing to free after this, as FinishTiledMap does it.
  return FinishTiledMap(decoder, map);
}

std::string DecodeTiledTileset(const std::string& text, int32_t& tileWidth, int32_t& tileHeight) {
  TiledMapDecoder* decoder = BeginDecoder(true, "");
  if (decoder == nullptr) return "out of memory";
  // The whole text and its end in one call, as a tileset file is small and there is no layer to
  // settle afterwards.
  std::string refusal = Feed(decoder, text.data(), text.size(), true);
  // On a refusal the caller's two sizes are left as they were.
  if (refusal.empty()) {
    tileWidth = decoder->tileWidth;
    tileHeight = decoder->tileHeight;
  }
  FreeDecoder(decoder);
  return refusal;
}
