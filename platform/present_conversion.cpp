/*
 * Turns a screen of 8-bit palette indices into 32-bit ARGB pixels. The palette is packed into 256
 * ready colours first, so that the row loop only looks up and stores. Source rows follow each
 * other without a gap, while target rows start pitch bytes apart.
 */
#include "platform/present_conversion.h"

#include <bit>
#include <cstring>

namespace {

// Eight pixels a step: one load of their indices and, on little-endian
// machines, four 8-byte stores instead of eight 4-byte ones. The lookups are
// the same either way.
void ConvertRow(const uint8_t* source, const uint32_t* colours, uint8_t* target) {
  for (int x = 0; x < kScreenWidth; x += 8) {
    uint64_t indices;
    std::memcpy(&indices, source + x, sizeof indices);
    uint8_t* out = target + static_cast<size_t>(x) * 4;
    if constexpr (std::endian::native == std::endian::little) {
      for (int pair = 0; pair < 4; ++pair) {
        uint64_t first = colours[indices & 0xFF];
        uint64_t second = colours[(indices >> 8) & 0xFF];
        // The earlier pixel goes in the low half, which little-endian memory stores first, so the
        // pixels keep their order.
        uint64_t both = first | (second << 32);
        std::memcpy(out + pair * 8, &both, sizeof both);
        indices >>= 16;
      }
    } else {
      for (int i = 0; i < 8; ++i) {
        uint32_t colour = colours[source[x + i]];
        std::memcpy(out + i * 4, &colour, sizeof colour);
      }
    }
  }
}

}  // namespace

void ConvertScreenToArgb(const uint8_t* pixels, const PALETTEENTRY* palette, void* target, int pitch) {
  static_assert(kScreenWidth % 8 == 0, "rows convert eight pixels a step");
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    // Alpha is always full: red 1, green 2 and blue 3 give 0xFF010203.
    colours[i] = 0xFF000000u | (uint32_t{palette[i].peRed} << 16) | (uint32_t{palette[i].peGreen} << 8) |
                 uint32_t{palette[i].peBlue};
  }
  uint8_t* row = static_cast<uint8_t*>(target);
  for (int y = 0; y < kScreenHeight; ++y) {
    ConvertRow(pixels + static_cast<size_t>(y) * kScreenWidth, colours, row);
    row += pitch;
  }
}
