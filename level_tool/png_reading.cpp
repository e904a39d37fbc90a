#include "level_tool/png_reading.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// Ancillary parts (text, colour profiles) may hold this much each, which
// no drawing program comes near; a larger one is damage or an attack.
constexpr png_alloc_size_t kLargestChunk = 8u << 20;

// What the decoding knows of itself, apart from anything with a destructor,
// as libpng reports a failure by a jump back to the call that made it.
struct PngSource {
  const uint8_t* bytes;
  size_t size;
  size_t position;
  bool pastEnd;       // a read asked for bytes the file doesn't hold
  bool pixelsBegun;   // the header is read; the failure is in the pixels
  char failure[128];  // the library's text, for sorting only
};

[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  if (source->failure[0] == 0) std::strncpy(source->failure, message, sizeof source->failure - 1);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep to, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->position) {
    source->pastEnd = true;
    png_error(png, "past the end");
  }
  std::memcpy(to, source->bytes + source->position, length);
  source->position += length;
}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
};

bool ReadHeader(png_structp png, png_infop info, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  return true;
}

// Every kind of image becomes 8-bit red, green, blue, alpha.
bool ChooseRgba(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette and grey to 8 bits, a tRNS colour to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == static_cast<png_size_t>(png_get_image_width(png, info)) * 4;
}

bool ReadPixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// The library's failure in the kit's words: what the reading saw first,
// then the few kinds its texts tell apart.
std::string DescribeFailure(const PngSource& source) {
  if (source.pastEnd) return source.pixelsBegun ? "it ends before its last pixel row" : "it ends inside its header";
  if (std::strstr(source.failure, "CRC") != nullptr) return "it is damaged (a checksum does not match its data)";
  if (std::strstr(source.failure, "memory") != nullptr || std::strstr(source.failure, "Memory") != nullptr) {
    return "there is not enough memory to read it";
  }
  return source.pixelsBegun ? "its compressed pixels are damaged" : "its header is damaged";
}

}  // namespace

bool LooksLikePng(const uint8_t* bytes, size_t size) {
  return size >= 8 && png_sig_cmp(const_cast<png_bytep>(bytes), 0, 8) == 0;
}

PngDecoding DecodePng(const uint8_t* bytes, size_t size, uint32_t maxWidth, uint32_t maxHeight, RgbaImage& image,
                      std::string& problem) {
  image = RgbaImage{};
  if (!LooksLikePng(bytes, size)) {
    problem = "not a PNG image";
    return PngDecoding::Refused;
  }
  PngSource source{bytes, size, 0, false, false, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, FailPng, IgnoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    problem = "there is not enough memory to read it";
    return PngDecoding::Refused;
  }
  png_set_read_fn(png, &source, ReadBytes);
  // The size is judged here, by the caller's limits, not the library's.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(png, kLargestChunk);
  // Only the pixels and their colours count: every other part (text,
  // colour profiles, gamma) is skipped unread, so that none of them can
  // make the library allocate what its length claims.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Slips such as a colour profile that doesn't parse cost nothing.
  png_set_benign_errors(png, 1);

  PngDecoding result = PngDecoding::Refused;
  Header header;
  if (ReadHeader(png, info, header)) {
    image.width = header.width;
    image.height = header.height;
    if (header.width > maxWidth || header.height > maxHeight) {
      result = PngDecoding::TooLarge;
    } else if (ChooseRgba(png, info)) {
      source.pixelsBegun = true;
      image.pixels.resize(static_cast<size_t>(header.width) * header.height * 4);
      std::vector<png_bytep> rows(header.height);
      for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = image.pixels.data() + static_cast<size_t>(y) * header.width * 4;
      if (ReadPixels(png, rows.data())) result = PngDecoding::Decoded;
    }
  }
  if (result == PngDecoding::Refused) {
    problem = DescribeFailure(source);
    image.pixels.clear();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}
