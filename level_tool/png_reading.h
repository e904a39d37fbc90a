// PNG images decoded from bytes in memory into red, green, blue and alpha,
// whatever their depth and colour type: the file's reading is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pixels as red, green, blue, alpha bytes, row after row, top row first.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

enum class PngDecoding { Decoded, TooLarge, Refused };

// Whether bytes start as a PNG file does.
bool LooksLikePng(const uint8_t* bytes, size_t size);

// Decodes a PNG: palette, grey and colour images of any bit depth, with or
// without alpha or a transparent colour (tRNS), interlaced or not; 16-bit
// samples are rounded to 8 bits, colours are taken as stored (no gamma or
// colour profile applied). An image wider than maxWidth or higher than
// maxHeight gives TooLarge with its size in image, before a pixel is
// decoded, so that a header can't make it allocate more than that. Refused
// leaves why in problem, in words for a message after the file's name ("it
// ends before its last pixel row"): the library's own texts never reach it.
PngDecoding DecodePng(const uint8_t* bytes, size_t size, uint32_t maxWidth, uint32_t maxHeight, RgbaImage& image,
                      std::string& problem);
