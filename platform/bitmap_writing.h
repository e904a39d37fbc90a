// The 8-bit BMP files the kit writes, the scripted backend's dumps and the
// level tool's tile sheets: bytes only, the writing is each caller's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddraw.h"

// The file header, the 40-byte information header and a colour table of 256
// entries. The pixel rows follow it, the bottom row first, each a byte a
// pixel padded to a multiple of 4 bytes.
constexpr size_t kIndexedBitmapHeaderSize = 14 + 40 + 256 * 4;
void EncodeIndexedBitmapHeader(uint8_t (&header)[kIndexedBitmapHeaderSize], int width, int height,
                               const PALETTEENTRY (&palette)[256]);
// The bytes of one row as the file holds it.
constexpr size_t IndexedBitmapRowSize(int width) { return (static_cast<size_t>(width) + 3) / 4 * 4; }
