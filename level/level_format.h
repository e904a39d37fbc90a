// What makes a file a well-formed level: width x 12 tile bytes, column after
// column, each top to bottom, then the end byte 0xFF, for a width from 19 to
// 5453. The editor, the level tool and the converter judge files by these
// rules alone, and every writer of a level (the save, the recovery copy, the
// crash rescue) lays the cells out with the encoder here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "level/tile_map.h"

// The byte that ends every level file.
constexpr uint8_t kLevelEndByte = 0xFF;

// The size of the level file of a level width columns wide.
constexpr int64_t LevelFileSize(int32_t width) { return int64_t{width} * kLevelRows + 1; }

// The columns a file of size bytes holds when read as a level of any width
// (its cells, then one more byte), or -1 when its size is no such file.
int64_t LevelColumnsOfSize(int64_t size);

// The width of a well-formed level of size bytes whose last byte is
// lastByte, or 0. sizeIsAtLeast: more bytes may follow (a pipe read only so
// far), so no width fits.
int32_t WellFormedLevelWidth(int64_t size, int lastByte, bool sizeIsAtLeast = false);

// Why a file of that size and last byte is no well-formed level of its own
// size, for a user: "5 bytes, not 12 x a width from 19 to 5453, plus 1", or
// "its last byte is not the end byte 0xFF". Empty when it is one.
std::string DescribeLevelFormatFault(int64_t size, int lastByte, bool sizeIsAtLeast = false);

// Bytes from to from + count of the level file of cells (width columns of
// 12, stored row after row as the tile map keeps them), into out; past the
// end byte nothing. Returns the count of bytes given. A plain loop over
// memory: the crash handlers call it.
size_t EncodeLevelBytes(const uint8_t* cells, int32_t width, int64_t from, uint8_t* out, size_t count);

// The reverse: the count bytes at bytes, which are the level file's bytes
// from from on, are put in their cells; the end byte and anything past it are
// no cell.
void DecodeLevelBytes(const uint8_t* bytes, int64_t from, size_t count, uint8_t* cells, int32_t width);
