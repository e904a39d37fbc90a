#include "edit/block_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int32_t kMostTile = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Refuse(char* why, size_t whySize, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool Refuse(char* why, size_t whySize, const char* format, ...) {
  if (whySize > 0) {
    va_list values;
    va_start(values, format);
    std::vsnprintf(why, whySize, format, values);
    va_end(values);
  }
  return false;
}

// Right-aligned in 3 characters, as "%3d" writes 0 to 255.
char* PutCell(char* at, uint8_t value) {
  at[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
  at[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
  at[2] = static_cast<char>('0' + value % 10);
  return at + 3;
}

}  // namespace

size_t BlockTextSize(const CopiedBlock& block) {
  if (block.columns <= 0 || block.rows <= 0) return 0;
  return size_t{4} * static_cast<size_t>(block.columns) * static_cast<size_t>(block.rows);
}

size_t EncodeBlockText(const CopiedBlock& block, char* text, size_t room) {
  const size_t size = BlockTextSize(block);
  if (size == 0 || size + 1 > room) {
    if (room > 0) text[0] = '\0';
    return 0;
  }
  char* at = text;
  for (int32_t row = 0; row < block.rows; ++row) {
    for (int32_t column = 0; column < block.columns; ++column) {
      if (column > 0) *at++ = ' ';
      at = PutCell(at, block.At(column, row));
    }
    *at++ = '\n';
  }
  *at = '\0';
  return size;
}

bool DecodeBlockText(const char* text, size_t size, CopiedBlock* block, char* why, size_t whySize) {
  if (whySize > 0) why[0] = '\0';
  if (size > kMostBlockTextRead) return Refuse(why, whySize, "over 1 MiB of text");
  int32_t rows = 0;
  int32_t columns = 0;  // of the first row, once it has ended
  int32_t count = 0;    // numbers on the line so far
  int32_t line = 1;
  int32_t emptyLine = 0;  // the first empty line after a row, while no number has come since
  size_t at = 0;
  // A line with numbers is a row: it must be as long as the first.
  auto endRow = [&]() {
    if (rows == 0) {
      if (count > kMaxLevelWidth) return Refuse(why, whySize, "over %d numbers on line %d", kMaxLevelWidth, line);
      columns = count;
    } else if (count != columns) {
      return Refuse(why, whySize, "line %d has %d number%s, not %d", line, count, count == 1 ? "" : "s", columns);
    }
    ++rows;
    return true;
  };
  while (at < size) {
    const char c = text[at];
    if (IsBlank(c)) {
      ++at;
    } else if (c == '\n' || (c == '\r' && (at + 1 == size || text[at + 1] == '\n'))) {
      if (count > 0) {
        if (!endRow()) return false;
      } else if (rows > 0 && emptyLine == 0) {
        emptyLine = line;
      }
      count = 0;
      ++line;
      at += c == '\r' && at + 1 < size ? 2 : 1;
    } else if (IsDigit(c)) {
      int32_t value = 0;
      for (; at < size && IsDigit(text[at]); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > kMostTile) return Refuse(why, whySize, "a number over 255 on line %d", line);
      }
      if (at < size && !IsBlank(text[at]) && text[at] != '\n' && text[at] != '\r') {
        return Refuse(why, whySize, "not a number on line %d", line);
      }
      if (emptyLine != 0) return Refuse(why, whySize, "line %d is empty", emptyLine);
      if (count == 0 && rows == kLevelRows) return Refuse(why, whySize, "over %d lines of numbers", kLevelRows);
      // The first row is stored as it comes; a later one only as far as
      // the first's length, and refused at its end when it differs.
      if (rows == 0 ? count < kMaxLevelWidth : count < columns) {
        block->cells[static_cast<size_t>(rows) * static_cast<size_t>(columns) + static_cast<size_t>(count)] =
            static_cast<uint8_t>(value);
      }
      ++count;
    } else {
      return Refuse(why, whySize, "not a number on line %d", line);
    }
  }
  if (count > 0 && !endRow()) return false;
  if (rows == 0) return Refuse(why, whySize, "no numbers");
  block->columns = columns;
  block->rows = rows;
  return true;
}
