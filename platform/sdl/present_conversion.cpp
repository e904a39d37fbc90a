#include "platform/sdl/present_conversion.h"

#include <bit>
#include <cstring>

namespace {

// Eight pixels a step: their indices in one load, then eight lookups that do
// not wait on each other, so the processor overlaps them.
void ConvertRow(const uint8_t* source, const uint32_t* colours, uint8_t* target) {
  for (int x = 0; x < kScreenWidth; x += 8) {
    uint64_t indices;
    std::memcpy(&indices, source + x, sizeof indices);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      int shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
      uint32_t colour = colours[(indices >> shift) & 0xFF];
      std::memcpy(target + static_cast<size_t>(x + i) * 4, &colour, sizeof colour);
    }
  }
}

}  // namespace

void ConvertScreenToArgb(const uint8_t* pixels, const PALETTEENTRY* palette, void* target, int pitch) {
  static_assert(kScreenWidth % 8 == 0, "rows convert eight pixels a step");
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = 0xFF000000u | (uint32_t{palette[i].peRed} << 16) | (uint32_t{palette[i].peGreen} << 8) |
                 uint32_t{palette[i].peBlue};
  }
  uint8_t* row = static_cast<uint8_t*>(target);
  for (int y = 0; y < kScreenHeight; ++y) {
    ConvertRow(pixels + static_cast<size_t>(y) * kScreenWidth, colours, row);
    row += pitch;
  }
}
