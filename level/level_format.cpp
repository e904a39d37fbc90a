/*
 * Judges from a file's size and last byte whether it is a level, and converts between its bytes
 * and the cells in memory. The file runs column by column and the cells row by row, so encoder and
 * decoder use the same index formula and must change together. No state is kept between calls.
 */
#include "level/level_format.h"

#include "level/level_settings.h"

namespace {

// The width that a file of size bytes would have as a level, when that is
// within the limits, else 0.
int32_t WidthOfSize(int64_t size, bool sizeIsAtLeast) {
  int64_t width = sizeIsAtLeast ? -1 : LevelColumnsOfSize(size);
  return width >= kMinLevelWidth && width <= kMaxLevelWidth ? static_cast<int32_t>(width) : 0;
}

}  // namespace

int64_t LevelColumnsOfSize(int64_t size) {
  // Size 1 is an end byte alone and gives 0 columns, not -1; size 1201 gives 1200 / 12 = 100.
  if (size < 1 || (size - 1) % kLevelRows != 0) return -1;
  return (size - 1) / kLevelRows;
}

int32_t WellFormedLevelWidth(int64_t size, int lastByte, bool sizeIsAtLeast) {
  return lastByte == kLevelEndByte ? WidthOfSize(size, sizeIsAtLeast) : 0;
}

std::string DescribeLevelFormatFault(int64_t size, int lastByte, bool sizeIsAtLeast) {
  if (WellFormedLevelWidth(size, lastByte, sizeIsAtLeast) != 0) return "";
  // The check above failed, so a width that fits here leaves only the last byte to blame.
  if (WidthOfSize(size, sizeIsAtLeast) != 0) return "its last byte is not the end byte 0xFF";
  return std::to_string(size) + (size == 1 ? " byte" : " bytes") + (sizeIsAtLeast ? " or more" : "") + ", not " +
         std::to_string(kLevelRows) + " x a width from " + std::to_string(kMinLevelWidth) + " to " +
         std::to_string(kMaxLevelWidth) + ", plus 1";
}

size_t EncodeLevelBytes(const uint8_t* cells, int32_t width, int64_t from, uint8_t* out, size_t count) {
  const int64_t cellCount = int64_t{width} * kLevelRows;
  size_t given = 0;
  for (int64_t at = from; given < count && at < cellCount; ++at) {
    // At width 100, at = 14 is column 1, row 2: cell 1 + 2 * 100 = 201.
    out[given++] = cells[at / kLevelRows + (at % kLevelRows) * width];
  }
  // True only when this piece stops exactly at the end of the cells with room left in out.
  if (given < count && from + static_cast<int64_t>(given) == cellCount) out[given++] = kLevelEndByte;
  return given;
}

void DecodeLevelBytes(const uint8_t* bytes, int64_t from, size_t count, uint8_t* cells, int32_t width) {
  const int64_t cellCount = int64_t{width} * kLevelRows;
  for (size_t i = 0; i < count && from + static_cast<int64_t>(i) < cellCount; ++i) {
    int64_t at = from + static_cast<int64_t>(i);
    cells[at / kLevelRows + (at % kLevelRows) * width] = bytes[i];
  }
}
