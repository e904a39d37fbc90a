// What makes a file a well-formed level: width x 12 tile bytes, column after
// column, then the end byte 0xFF, for a width from 19 to 5453. The editor,
// the level tool and the converter judge files by these rules alone.
#pragma once

#include <cstdint>
#include <string>

// The width of a well-formed level of size bytes whose last byte is
// lastByte, or 0. sizeIsAtLeast: more bytes may follow (a pipe read only so
// far), so no width fits.
int32_t WellFormedLevelWidth(int64_t size, int lastByte, bool sizeIsAtLeast = false);

// Why a file of that size and last byte is no well-formed level of its own
// size, for a user: "5 bytes, not 12 x a width from 19 to 5453, plus 1", or
// "its last byte is not the end byte 0xFF". Empty when it is one.
std::string DescribeLevelFormatFault(int64_t size, int lastByte, bool sizeIsAtLeast = false);
