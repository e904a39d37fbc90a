// A block of cells as text, the form that goes to the clipboard and to the
// kept block's file: one line a row, its tile numbers in decimal, each
// right-aligned in 3 characters with a blank between them, as `level-tool
// text` writes a level, so that a text editor shows the rows in columns and
// a level's text pastes as a block. Encoding and decoding only, on memory:
// no file, no clipboard, nothing allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edit/blocks.h"

// The most text a block can take: 4 bytes a cell (3 digits, then a blank or
// the line's end) for the widest block of 12 rows.
constexpr size_t kMostBlockText = size_t{4} * kMaxLevelWidth * kLevelRows;  // 261,744
// Longer text is no block and is not read at all.
constexpr size_t kMostBlockTextRead = size_t{1} << 20;

// Bytes EncodeBlockText writes for the block, without the zero at the end.
size_t BlockTextSize(const CopiedBlock& block);

// Writes the block's text to text and a zero after it; returns its length,
// or 0 (text empty) when room can't hold it and the zero, or the block is
// empty.
size_t EncodeBlockText(const CopiedBlock& block, char* text, size_t room);

// Reads size bytes of text (no zero needed) as a block, into block: lines
// ended by LF or CR LF (the last may have no end), numbers 0 to 255 parted by
// any blanks or tabs, blanks at either end of a line, empty lines before
// and after the rows; 1 to 12 rows, each of the same 1 to 5453 numbers. On
// failure the block's cells are left in no particular state and why holds
// the reason in a few words ("line 2 has 3 numbers, not 4"), at most whySize
// bytes with its zero. Reads each byte once; text over kMostBlockTextRead
// is refused unread.
bool DecodeBlockText(const char* text, size_t size, CopiedBlock* block, char* why, size_t whySize);
