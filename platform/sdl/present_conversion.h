// The present's conversion of the 8-bit screen through its palette into the
// 32-bit pixels that the window shows.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

// Writes the 640 x 480 palette indices at pixels as opaque ARGB8888 values
// (0xFFRRGGBB) to target, whose rows lie pitch bytes apart.
void ConvertScreenToArgb(const uint8_t* pixels, const PALETTEENTRY* palette, void* target, int pitch);
