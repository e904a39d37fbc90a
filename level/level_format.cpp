#include "level/level_format.h"

#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

constexpr int kLevelEndByte = 0xFF;

// The width that a file of size bytes would have as a level, when that is
// within the limits, else 0.
int32_t WidthOfSize(int64_t size, bool sizeIsAtLeast) {
  if (sizeIsAtLeast || size < 1 || (size - 1) % kLevelRows != 0) return 0;
  int64_t width = (size - 1) / kLevelRows;
  return width >= kMinLevelWidth && width <= kMaxLevelWidth ? static_cast<int32_t>(width) : 0;
}

}  // namespace

int32_t WellFormedLevelWidth(int64_t size, int lastByte, bool sizeIsAtLeast) {
  return lastByte == kLevelEndByte ? WidthOfSize(size, sizeIsAtLeast) : 0;
}

std::string DescribeLevelFormatFault(int64_t size, int lastByte, bool sizeIsAtLeast) {
  if (WellFormedLevelWidth(size, lastByte, sizeIsAtLeast) != 0) return "";
  if (WidthOfSize(size, sizeIsAtLeast) != 0) return "its last byte is not the end byte 0xFF";
  return std::to_string(size) + (size == 1 ? " byte" : " bytes") + (sizeIsAtLeast ? " or more" : "") + ", not " +
         std::to_string(kLevelRows) + " x a width from " + std::to_string(kMinLevelWidth) + " to " +
         std::to_string(kMaxLevelWidth) + ", plus 1";
}
