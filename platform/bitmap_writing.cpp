/*
 * Fills in the headers and colour table of an uncompressed 8-bit BMP, each number written low byte
 * first whatever the machine's byte order.
 */
#include "platform/bitmap_writing.h"

#include <cstring>

namespace {

void PutLittle(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void EncodeIndexedBitmapHeader(uint8_t (&header)[kIndexedBitmapHeaderSize], int width, int height,
                               const PALETTEENTRY (&palette)[256]) {
  // Fields not set below rely on this zero: the reserved ones, the compression (none) and the
  // fourth byte of each colour.
  std::memset(header, 0, sizeof header);
  // Padding counts: 5 x 3 pixels take 3 rows of 8 bytes, 24.
  const auto pixelBytes = static_cast<uint32_t>(IndexedBitmapRowSize(width) * static_cast<size_t>(height));
  header[0] = 'B';
  header[1] = 'M';
  PutLittle(header + 2, static_cast<uint32_t>(kIndexedBitmapHeaderSize) + pixelBytes, 4);
  PutLittle(header + 10, static_cast<uint32_t>(kIndexedBitmapHeaderSize), 4);
  uint8_t* info = header + 14;
  PutLittle(info, 40, 4);
  PutLittle(info + 4, static_cast<uint32_t>(width), 4);
  PutLittle(info + 8, static_cast<uint32_t>(height), 4);  // positive: bottom row first
  PutLittle(info + 12, 1, 2);
  PutLittle(info + 14, 8, 2);
  PutLittle(info + 20, pixelBytes, 4);
  PutLittle(info + 32, 256, 4);
  uint8_t* table = info + 40;
  for (int i = 0; i < 256; ++i) {
    // BMP colour entries run blue, green, red.
    table[i * 4] = palette[i].peBlue;
    table[i * 4 + 1] = palette[i].peGreen;
    table[i * 4 + 2] = palette[i].peRed;
  }
}
