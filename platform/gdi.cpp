// Bitmap files and drawing contexts. A bitmap keeps its pixels as the decoder
// gives them, in the file's own format, so that the largest sheet costs its
// decoded size once and not again in a wider copy; every colour reaches a
// surface through NearestPaletteIndex.
#include "platform/gdi.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/file_system.h"

constexpr int kHandleBitmap = 3;

struct PlatformBitmap {
  PlatformHandle handle;  // first, so that the bitmap is also a handle
  int width;
  int height;
  int bitsPerPixel;      // as decoded: 1- and 4-bit files give 8
  SDL_Surface* decoded;  // top row first
};

struct PlatformDC {
  IDirectDrawSurface4* surface;  // a surface's context, or
  PlatformBitmap* bitmap;        // the bitmap selected into a memory context
};

namespace {

// Why the last LoadImageA of a file gave nothing; see LastImageLoadProblem.
char lastLoadProblem[kImageProblemSize] = "";
// Whether that was the bytes of a file; see LastImageLoadRefusedItsBytes.
bool lastLoadRefusedBytes = false;

__attribute__((format(printf, 1, 2))) void SetLoadProblem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(lastLoadProblem, sizeof lastLoadProblem, format, args);
  va_end(args);
}

}  // namespace

const char* DescribeImageKind(const uint8_t* bytes, size_t size) {
  struct Signature {
    const char* bytes;
    size_t length;
    const char* kind;
  };
  static const Signature kSignatures[] = {
      {"\x89PNG", 4, "a PNG image"},    {"\xFF\xD8\xFF", 3, "a JPEG image"}, {"GIF87a", 6, "a GIF image"},
      {"GIF89a", 6, "a GIF image"},     {"II*\0", 4, "a TIFF image"},        {"MM\0*", 4, "a TIFF image"},
      {"8BPS", 4, "a Photoshop image"}, {"\0\0\1\0", 4, "an icon"},
  };
  for (const Signature& signature : kSignatures) {
    if (size >= signature.length && std::memcmp(bytes, signature.bytes, signature.length) == 0) return signature.kind;
  }
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0) {
    return "a WebP image";
  }
  if (size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return "a PNM image";
  return nullptr;
}

namespace {

// The largest legitimate file: 4096 x 4096 at 32 bits, with room for headers,
// masks and colour table. Anything longer is refused before it is read.
constexpr long kLargestBitmapFile = 4096L * 4096L * 4L + 65536L;

// The bytes the header checks look at: the file header and the fields of the
// information header up to its colour counts.
constexpr size_t kHeadBytes = 14 + 40;

uint32_t ReadLittle32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t ReadLittle16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

bool IsAcceptedSide(int64_t side) { return side >= 1 && side <= kMaxBitmapSide; }

// Why the decoder would misread pixels stored this way, or null when it reads
// them. Unknown ways would otherwise come out as raw bytes taken for pixels.
const char* CompressionProblem(uint32_t infoSize, uint32_t compression, int64_t bitsPerPixel) {
  static char text[kImageProblemSize];
  switch (compression) {
    case 0:
      return nullptr;
    case 1:  // run-length, a byte a pixel
    case 2:  // run-length, half a byte a pixel
      if (bitsPerPixel == (compression == 1 ? 8 : 4)) return nullptr;
      break;
    case 3:  // bit-field masks; in the 64-byte header of OS/2 a Huffman code
      if (infoSize != 64 && (bitsPerPixel == 16 || bitsPerPixel == 32)) return nullptr;
      break;
    case 4:
      return "its pixels are JPEG data (compression 4); save it as an uncompressed BMP";
    case 5:
      return "its pixels are PNG data (compression 5); save it as an uncompressed BMP";
    case 6:
      return "its header gives alpha bit fields (compression 6); save it as an uncompressed BMP";
    default:
      std::snprintf(text, sizeof text, "its header gives an unknown compression (%lu); save it as an uncompressed BMP",
                    static_cast<unsigned long>(compression));
      return text;
  }
  std::snprintf(text, sizeof text, "its header gives compression %lu, which does not go with %lld bits a pixel",
                static_cast<unsigned long>(compression), static_cast<long long>(bitsPerPixel));
  return text;
}

// The header checks made before the decoder sees the file, so that it never
// works from an absurd size, reads fields the file doesn't hold, or takes
// bytes stored in a way it doesn't know for pixels. head holds the first
// headSize bytes of a file of size bytes: all of them, or kHeadBytes.
bool IsAcceptedHeader(const uint8_t* head, size_t headSize, int64_t size) {
  constexpr int64_t kFileHeaderSize = 14;
  if (size < 2 || head[0] != 'B' || head[1] != 'M') {
    const char* kind = DescribeImageKind(head, headSize);
    if (kind != nullptr) {
      SetLoadProblem("not a BMP file (it is %s)", kind);
    } else {
      SetLoadProblem("not a BMP file");
    }
    return false;
  }
  if (size < kFileHeaderSize + 4) {
    SetLoadProblem("it ends inside its header");
    return false;
  }
  uint32_t infoSize = ReadLittle32(head + kFileHeaderSize);
  if (infoSize < 12 || infoSize > size - kFileHeaderSize) {
    SetLoadProblem(infoSize < 12 ? "its header is damaged" : "it ends inside its header");
    return false;
  }
  // Every field read below lies inside the information header, which lies
  // inside the file, and so inside head.
  const uint8_t* info = head + kFileHeaderSize;
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 1;
  int64_t bitsPerPixel = 0;
  uint32_t compression = 0;
  if (infoSize == 12) {
    width = ReadLittle16(info + 4);
    height = ReadLittle16(info + 6);
    planes = ReadLittle16(info + 8);
    bitsPerPixel = ReadLittle16(info + 10);
  } else {
    // Between the 12-byte header and the 40-byte one lie only rare OS/2
    // kinds, whose fields the decoder would not find where they are.
    if (infoSize < 40) {
      SetLoadProblem("its header is of an unknown kind (%lu bytes)", static_cast<unsigned long>(infoSize));
      return false;
    }
    width = static_cast<int32_t>(ReadLittle32(info + 4));
    height = static_cast<int32_t>(ReadLittle32(info + 8));
    planes = ReadLittle16(info + 12);
    bitsPerPixel = ReadLittle16(info + 14);
    compression = ReadLittle32(info + 16);
  }
  // A negative height is a bitmap stored top row first.
  if (height < 0) height = -height;
  if (!IsAcceptedSide(width) || !IsAcceptedSide(height)) {
    if (width < 1 || height < 1) {
      SetLoadProblem("its header gives a size of %lld x %lld pixels", static_cast<long long>(width),
                     static_cast<long long>(height));
    } else {
      SetLoadProblem("it is %lld x %lld pixels; at most %d a side can be loaded", static_cast<long long>(width),
                     static_cast<long long>(height), kMaxBitmapSide);
    }
    return false;
  }
  if (planes != 1) {
    SetLoadProblem("its header gives %u colour planes; a BMP has 1", static_cast<unsigned>(planes));
    return false;
  }
  switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      SetLoadProblem("it has %lld bits a pixel; 1, 4, 8, 16, 24 or 32 can be read",
                     static_cast<long long>(bitsPerPixel));
      return false;
  }
  if (const char* problem = CompressionProblem(infoSize, compression, bitsPerPixel)) {
    SetLoadProblem("%s", problem);
    return false;
  }
  // The decoder allocates the whole image before it reads a pixel, so a file
  // must hold what its header claims. Run-length data (compression 1, 2)
  // packs at most 255 pixels into a 2-byte run.
  int64_t bodySize = size - kFileHeaderSize - infoSize;
  int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
  bool enough = compression == 1 || compression == 2
                    ? width * height <= 128 * bodySize
                    : (height - 1) * stride + (width * bitsPerPixel + 7) / 8 <= bodySize;
  if (!enough) SetLoadProblem("it holds fewer bytes than its header claims");
  return enough;
}

// Reads count bytes at offset, fewer only at the end of the file; -1 on a
// read error.
long ReadFully(int fd, uint8_t* to, size_t count, int64_t offset) {
  size_t got = 0;
  while (got < count) {
    long n = ReadAt(fd, to + got, count - got, offset + static_cast<int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

// Opens the bitmap file for the decoder: a regular file, opened without
// waiting so that a FIFO or a device under the name is refused at once
// instead of hanging the start. The descriptor, or -1 with the problem set.
int OpenBitmapFile(const char* name, int64_t* size) {
  std::string notAFile;
  int file = OpenInputFile(name, notAFile);
  if (file < 0) {
    if (!notAFile.empty()) {
      SetLoadProblem("%s", notAFile.c_str());
    } else if (NamesAFolder(name)) {
      SetLoadProblem("cannot be read (%s)", std::strerror(EISDIR));
    } else if (errno == ENOENT) {
      SetLoadProblem("no such file");
    } else {
      SetLoadProblem("cannot be opened (%s)", std::strerror(errno));
    }
    return -1;
  }
  EntryInfo status;
  if (!ReadOpenEntry(file, status)) {
    SetLoadProblem("cannot be read (%s)", std::strerror(errno));
  } else if (status.folder) {
    SetLoadProblem("cannot be read (%s)", std::strerror(EISDIR));
  } else if (status.size == 0) {
    SetLoadProblem("not a BMP file (it is empty)");
    lastLoadRefusedBytes = true;
  } else if (status.size > kLargestBitmapFile) {
    lastLoadRefusedBytes = true;
    SetLoadProblem("it is %lld bytes long, more than any bitmap of at most %d x %d pixels",
                   static_cast<long long>(status.size), kMaxBitmapSide, kMaxBitmapSide);
  } else {
    *size = static_cast<int64_t>(status.size);
    return file;
  }
  CloseFile(file);
  return -1;
}

// The open file as the decoder's stream, read through a buffer of its own:
// the decoder takes 1- and 4-bit and run-length pixels a byte at a time.
struct FileStream {
  int fd;
  int64_t size;
  int64_t position;
  int64_t bufferStart;
  size_t bufferLength;
  // What went wrong below the decoder, which a message says in the kit's
  // words rather than the decoder's: a read asked for bytes past the end,
  // a read failed (errno).
  bool pastEnd;
  int readError;
  uint8_t buffer[1 << 16];
};

FileStream* StreamOf(SDL_RWops* stream) { return static_cast<FileStream*>(stream->hidden.unknown.data1); }

Sint64 SDLCALL StreamSize(SDL_RWops* stream) { return StreamOf(stream)->size; }

Sint64 SDLCALL StreamSeek(SDL_RWops* stream, Sint64 offset, int whence) {
  FileStream* file = StreamOf(stream);
  Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? file->position : file->size;
  if (offset < -base || offset > INT64_MAX - base) return SDL_SetError("seek outside the file");
  file->position = base + offset;
  return file->position;
}

size_t SDLCALL StreamRead(SDL_RWops* stream, void* to, size_t size, size_t count) {
  FileStream* file = StreamOf(stream);
  if (size == 0 || count == 0 || file->position < 0) return 0;
  if (count > SIZE_MAX / size) count = SIZE_MAX / size;
  const size_t wanted = size * count;
  size_t got = 0;
  while (got < wanted) {
    if (file->position >= file->bufferStart &&
        file->position < file->bufferStart + static_cast<int64_t>(file->bufferLength)) {
      size_t at = static_cast<size_t>(file->position - file->bufferStart);
      size_t n = file->bufferLength - at < wanted - got ? file->bufferLength - at : wanted - got;
      std::memcpy(static_cast<uint8_t*>(to) + got, file->buffer + at, n);
      got += n;
      file->position += static_cast<int64_t>(n);
      continue;
    }
    long n = ReadFully(file->fd, file->buffer, sizeof file->buffer, file->position);
    if (n <= 0) {
      if (n < 0) {
        file->readError = errno;
        SDL_SetError("%s", std::strerror(errno));
      } else {
        file->pastEnd = true;
      }
      break;
    }
    file->bufferStart = file->position;
    file->bufferLength = static_cast<size_t>(n);
  }
  return got / size;
}

size_t SDLCALL StreamWrite(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int SDLCALL StreamClose(SDL_RWops* stream) {
  SDL_FreeRW(stream);
  return 0;
}

// Why the decoder gave no bitmap, in the kit's words: the header checks
// leave it few ways to fail, and its own texts are neither whole nor meant
// for the user. What the stream saw comes first; then the decoder's few
// texts are known by their start; anything else is damage.
void DescribeDecoderFailure(const FileStream& file, const char* decoderText) {
  struct Failure {
    const char* start;
    const char* problem;
  };
  static const Failure kFailures[] = {
      {"A BMP image contains a pixel with a color out of", "a pixel gives a colour its colour table does not hold"},
      {"Out of memory", "there is not enough memory to load it"},
      {"Unknown pixel format", "its header gives colour masks that can't be read"},
  };
  if (file.readError != 0) {
    SetLoadProblem("cannot be read (%s)", std::strerror(file.readError));
    return;
  }
  if (file.pastEnd) {
    SetLoadProblem("it holds fewer bytes than its header claims");
    return;
  }
  for (const Failure& failure : kFailures) {
    if (std::strncmp(decoderText, failure.start, std::strlen(failure.start)) == 0) {
      SetLoadProblem("%s", failure.problem);
      return;
    }
  }
  SetLoadProblem("its pixels can't be read: the file is damaged");
}

PlatformBitmap* DecodeBitmap(int fd, int64_t size) {
  auto* file = new (std::nothrow) FileStream;
  SDL_RWops* stream = file != nullptr ? SDL_AllocRW() : nullptr;
  if (stream == nullptr) {
    delete file;
    SetLoadProblem("there is not enough memory to load it");
    return nullptr;
  }
  *file = FileStream{fd, size, 0, 0, 0, false, 0, {}};
  stream->size = StreamSize;
  stream->seek = StreamSeek;
  stream->read = StreamRead;
  stream->write = StreamWrite;
  stream->close = StreamClose;
  stream->type = SDL_RWOPS_UNKNOWN;
  stream->hidden.unknown.data1 = file;
  SDL_ClearError();
  SDL_Surface* decoded = SDL_LoadBMP_RW(stream, 1);
  if (decoded == nullptr) DescribeDecoderFailure(*file, SDL_GetError());
  delete file;
  if (decoded == nullptr) return nullptr;
  PlatformBitmap* bitmap = nullptr;
  if (IsAcceptedSide(decoded->w) && IsAcceptedSide(decoded->h) && !SDL_MUSTLOCK(decoded)) {
    bitmap = new (std::nothrow)
        PlatformBitmap{{kHandleBitmap}, decoded->w, decoded->h, decoded->format->BitsPerPixel, decoded};
  }
  if (bitmap == nullptr) {
    SDL_FreeSurface(decoded);
    SetLoadProblem("there is not enough memory to load it");
  }
  return bitmap;
}

const uint8_t* PixelAddress(const SDL_Surface* surface, int x, int y) {
  return static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch +
         static_cast<size_t>(x) * surface->format->BytesPerPixel;
}

// The stored value of pixel x of a row of the decoder's surface, as its
// format holds it: a colour-table index, or the packed colour.
Uint32 ValueInRow(const uint8_t* row, int bytesPerPixel, int x) {
  const uint8_t* at = row + static_cast<size_t>(x) * bytesPerPixel;
  switch (bytesPerPixel) {
    case 1:
      return at[0];
    case 2: {
      Uint16 pair;
      std::memcpy(&pair, at, 2);
      return pair;
    }
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
      return Uint32{at[0]} << 16 | Uint32{at[1]} << 8 | at[2];
#else
      return Uint32{at[2]} << 16 | Uint32{at[1]} << 8 | at[0];
#endif
    default: {
      Uint32 value;
      std::memcpy(&value, at, 4);
      return value;
    }
  }
}

// The colour a stored value stands for, 0x00RRGGBB; alpha is not looked at.
uint32_t RgbOfValue(const SDL_Surface* surface, Uint32 value) {
  Uint8 red, green, blue;
  SDL_GetRGB(value, surface->format, &red, &green, &blue);
  return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

uint32_t RgbAt(const PlatformBitmap* bitmap, int x, int y) {
  const SDL_Surface* surface = bitmap->decoded;
  return RgbOfValue(surface, ValueInRow(PixelAddress(surface, 0, y), surface->format->BytesPerPixel, x));
}

void PutRgb(PlatformBitmap* bitmap, int x, int y, uint32_t rgb) {
  SDL_Surface* surface = bitmap->decoded;
  Uint32 value =
      SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
  auto* at = const_cast<uint8_t*>(PixelAddress(surface, x, y));
  switch (surface->format->BytesPerPixel) {
    case 1:
      at[0] = static_cast<uint8_t>(value);
      break;
    case 2: {
      auto pair = static_cast<Uint16>(value);
      std::memcpy(at, &pair, 2);
      break;
    }
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
      at[0] = static_cast<uint8_t>(value >> 16);
      at[1] = static_cast<uint8_t>(value >> 8);
      at[2] = static_cast<uint8_t>(value);
#else
      at[0] = static_cast<uint8_t>(value);
      at[1] = static_cast<uint8_t>(value >> 8);
      at[2] = static_cast<uint8_t>(value >> 16);
#endif
      break;
    default:
      std::memcpy(at, &value, 4);
      break;
  }
}

PlatformBitmap* AsBitmap(const void* object) {
  if (object == nullptr) return nullptr;
  auto* handle = static_cast<PlatformHandle*>(const_cast<void*>(object));
  return handle->kind == kHandleBitmap ? reinterpret_cast<PlatformBitmap*>(handle) : nullptr;
}

COLORREF ColourOfIndex(BYTE index) {
  const PALETTEENTRY& entry = DisplayPalette()[index];
  return RGB(entry.peRed, entry.peGreen, entry.peBlue);
}

uint32_t ToRgb(COLORREF colour) {
  return uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
}

// The palette entry each stored value of a bitmap takes on a surface, found
// once per distinct value rather than once per pixel: the nearest entry,
// except that only the surface's reserved key colour itself takes the entry
// nearest to it. A colour table's values (one byte) are all matched at the
// start; wider values as they come, kept in a table that takes no more once
// it is three quarters full (a photograph of many colours), after which the
// rest are matched each time, as they all are when there is no memory for
// the table.
struct MatchedValue {
  Uint32 value;
  BYTE index;
  bool used;
};

constexpr unsigned kMatchedValueBits = 14;
constexpr size_t kMatchedValueCount = size_t{1} << kMatchedValueBits;

struct ColourMatch {
  const SDL_Surface* source;
  bool reserved;
  uint32_t keyRgb;
  BYTE keyIndex;
  bool oneByte;
  BYTE byByte[256];       // when oneByte
  MatchedValue* matched;  // otherwise, kMatchedValueCount of them
  size_t matchedCount;
};

BYTE MatchValue(const ColourMatch& match, Uint32 value) {
  uint32_t rgb = RgbOfValue(match.source, value);
  auto red = static_cast<BYTE>(rgb >> 16), green = static_cast<BYTE>(rgb >> 8), blue = static_cast<BYTE>(rgb);
  BYTE index = NearestPaletteIndex(red, green, blue);
  if (match.reserved && index == match.keyIndex && rgb != match.keyRgb) {
    index = NearestPaletteIndexOtherThan(red, green, blue, match.keyIndex);
  }
  return index;
}

void BeginColourMatch(ColourMatch& match, const PlatformBitmap* bitmap, const IDirectDrawSurface4* surface) {
  match.source = bitmap->decoded;
  match.reserved = surface->hasKeyColour;
  match.keyRgb = ToRgb(surface->keyColour);
  match.keyIndex =
      NearestPaletteIndex(GetRValue(surface->keyColour), GetGValue(surface->keyColour), GetBValue(surface->keyColour));
  match.oneByte = bitmap->decoded->format->BytesPerPixel == 1;
  match.matched = nullptr;
  match.matchedCount = 0;
  if (match.oneByte) {
    for (int value = 0; value < 256; ++value) match.byByte[value] = MatchValue(match, static_cast<Uint32>(value));
  } else {
    match.matched = new (std::nothrow) MatchedValue[kMatchedValueCount]();
  }
}

void EndColourMatch(ColourMatch& match) {
  delete[] match.matched;
  match.matched = nullptr;
}

// The entry of a value wider than a byte.
BYTE MatchedIndex(ColourMatch& match, Uint32 value) {
  if (match.matched == nullptr) return MatchValue(match, value);
  size_t at = (value * 2654435761u) >> (32 - kMatchedValueBits);
  while (match.matched[at].used) {
    if (match.matched[at].value == value) return match.matched[at].index;
    at = (at + 1) & (kMatchedValueCount - 1);
  }
  BYTE index = MatchValue(match, value);
  if (match.matchedCount < kMatchedValueCount / 4 * 3) {
    match.matched[at] = MatchedValue{value, index, true};
    ++match.matchedCount;
  }
  return index;
}

}  // namespace

HANDLE LoadImageA(HINSTANCE, const char* name, UINT type, int, int, UINT flags) {
  // The program carries no resources, so only files can be loaded.
  lastLoadProblem[0] = '\0';
  lastLoadRefusedBytes = false;
  if ((flags & LR_LOADFROMFILE) == 0 || type != IMAGE_BITMAP || name == nullptr) {
    SetLoadProblem("no such file");
    return nullptr;
  }
  int64_t size = 0;
  int file = OpenBitmapFile(name, &size);
  if (file < 0) return nullptr;
  // Read where it lies, never copied whole: the decoder's image is the one
  // large block a load holds.
  uint8_t head[kHeadBytes];
  const size_t headWanted = size < static_cast<int64_t>(kHeadBytes) ? static_cast<size_t>(size) : kHeadBytes;
  long headSize = ReadFully(file, head, headWanted, 0);
  // A file that shrank since fstat is judged by what is left of it.
  if (headSize >= 0 && static_cast<size_t>(headSize) < headWanted) size = headSize;
  PlatformBitmap* bitmap = nullptr;
  if (headSize < 0) {
    SetLoadProblem("cannot be read (%s)", std::strerror(errno));
  } else if (IsAcceptedHeader(head, static_cast<size_t>(headSize), size)) {
    bitmap = DecodeBitmap(file, size);
  }
  lastLoadRefusedBytes = bitmap == nullptr && headSize >= 0;
  CloseFile(file);
  return bitmap != nullptr ? &bitmap->handle : nullptr;
}

const char* LastImageLoadProblem() { return lastLoadProblem; }

bool LastImageLoadRefusedItsBytes() { return lastLoadRefusedBytes; }

BOOL ReadBitmapPixels(HBITMAP bitmap, BYTE* rgba) {
  if (bitmap == nullptr || rgba == nullptr) return FALSE;
  const SDL_Surface* surface = bitmap->decoded;
  bool anyAlpha = false;
  BYTE* at = rgba;
  for (int y = 0; y < bitmap->height; ++y) {
    for (int x = 0; x < bitmap->width; ++x, at += 4) {
      const uint8_t* pixel = PixelAddress(surface, x, y);
      Uint32 value = 0;
      std::memcpy(&value, pixel, surface->format->BytesPerPixel);
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
      value >>= 8 * (4 - surface->format->BytesPerPixel);
#endif
      SDL_GetRGBA(value, surface->format, &at[0], &at[1], &at[2], &at[3]);
      anyAlpha = anyAlpha || at[3] != 0;
    }
  }
  if (!anyAlpha) {
    for (BYTE* alpha = rgba + 3; alpha < at; alpha += 4) *alpha = 255;
  }
  return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
  PlatformBitmap* bitmap = AsBitmap(object);
  if (bitmap == nullptr) return object != nullptr ? TRUE : FALSE;  // stock objects stay
  SDL_FreeSurface(bitmap->decoded);
  delete bitmap;
  return TRUE;
}

HDC CreateCompatibleDC(HDC) { return new (std::nothrow) PlatformDC{nullptr, nullptr}; }

BOOL DeleteDC(HDC dc) {
  if (dc == nullptr || dc->surface != nullptr) return FALSE;  // a surface's context goes back with ReleaseDC
  delete dc;
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  PlatformBitmap* bitmap = AsBitmap(object);
  if (dc == nullptr || dc->surface != nullptr || bitmap == nullptr) return nullptr;
  PlatformBitmap* previous = dc->bitmap;
  dc->bitmap = bitmap;
  return previous != nullptr ? &previous->handle : nullptr;
}

int GetObjectA(HANDLE object, int size, void* buffer) {
  PlatformBitmap* bitmap = AsBitmap(object);
  if (bitmap == nullptr || size <= 0) return 0;
  if (buffer == nullptr) return static_cast<int>(sizeof(BITMAP));
  BITMAP description{};
  description.bmWidth = bitmap->width;
  description.bmHeight = bitmap->height;
  description.bmWidthBytes = (bitmap->width * bitmap->bitsPerPixel + 31) / 32 * 4;
  description.bmPlanes = 1;
  description.bmBitsPixel = static_cast<WORD>(bitmap->bitsPerPixel);
  // Callers pass the size of the record in its 32-bit layout (24), which
  // holds every field but the pixel pointer.
  size_t filled = static_cast<size_t>(size) < sizeof description ? static_cast<size_t>(size) : sizeof description;
  std::memcpy(buffer, &description, filled);
  return static_cast<int>(filled);
}

BOOL StretchBlt(HDC dest, int destX, int destY, int destWidth, int destHeight, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
  if (dest == nullptr || dest->surface == nullptr || source == nullptr || source->bitmap == nullptr || rop != SRCCOPY ||
      destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    return FALSE;
  }
  IDirectDrawSurface4* surface = dest->surface;
  const PlatformBitmap* bitmap = source->bitmap;
  ColourMatch match;
  BeginColourMatch(match, bitmap, surface);
  // Kept in locals: the stores into the surface's bytes could alias anything in memory.
  const SDL_Surface* decoded = bitmap->decoded;
  const int bytesPerPixel = decoded->format->BytesPerPixel;
  const BYTE* byteTable = match.oneByte ? match.byByte : nullptr;
  const int64_t surfaceWidth = surface->width;
  const int64_t surfaceHeight = surface->height;
  const int64_t bitmapWidth = bitmap->width;
  const int64_t bitmapHeight = bitmap->height;
  // Source column sourceX + x * sourceWidth / destWidth, stepped without a
  // division a pixel.
  const int64_t wholeStep = sourceWidth / destWidth;
  const int64_t partStep = sourceWidth % destWidth;
  for (int64_t y = 0; y < destHeight; ++y) {
    int64_t toY = destY + y;
    int64_t fromY = sourceY + y * sourceHeight / destHeight;
    if (toY < 0 || toY >= surfaceHeight || fromY < 0 || fromY >= bitmapHeight) continue;
    uint8_t* toRow = surface->pixels + toY * surfaceWidth;
    const uint8_t* fromRow = PixelAddress(decoded, 0, static_cast<int>(fromY));
    if (byteTable != nullptr && sourceWidth == destWidth) {
      // Unscaled colour-table pixels, the sheet's usual kind: a look-up a
      // pixel over the columns inside both.
      int64_t first = std::max({int64_t{0}, -int64_t{destX}, -int64_t{sourceX}});
      int64_t end = std::min({int64_t{destWidth}, surfaceWidth - destX, bitmapWidth - sourceX});
      for (int64_t x = first; x < end; ++x) toRow[destX + x] = byteTable[fromRow[sourceX + x]];
      continue;
    }
    int64_t fromX = sourceX;
    int64_t part = 0;
    for (int64_t toX = destX; toX < destX + destWidth; ++toX) {
      if (toX >= 0 && toX < surfaceWidth && fromX >= 0 && fromX < bitmapWidth) {
        toRow[toX] = byteTable != nullptr
                         ? byteTable[fromRow[fromX]]
                         : MatchedIndex(match, ValueInRow(fromRow, bytesPerPixel, static_cast<int>(fromX)));
      }
      fromX += wholeStep;
      part += partStep;
      if (part >= destWidth) {
        part -= destWidth;
        ++fromX;
      }
    }
  }
  EndColourMatch(match);
  return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (dc == nullptr || x < 0 || y < 0) return CLR_INVALID;
  if (IDirectDrawSurface4* surface = dc->surface) {
    if (x >= surface->width || y >= surface->height) return CLR_INVALID;
    return ColourOfIndex(surface->pixels[static_cast<size_t>(y) * surface->width + x]);
  }
  const PlatformBitmap* bitmap = dc->bitmap;
  if (bitmap == nullptr || x >= bitmap->width || y >= bitmap->height) return CLR_INVALID;
  uint32_t rgb = RgbAt(bitmap, x, y);
  return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  if (dc == nullptr || x < 0 || y < 0) return CLR_INVALID;
  if (IDirectDrawSurface4* surface = dc->surface) {
    if (x >= surface->width || y >= surface->height) return CLR_INVALID;
    BYTE index = NearestPaletteIndex(GetRValue(color), GetGValue(color), GetBValue(color));
    surface->pixels[static_cast<size_t>(y) * surface->width + x] = index;
    return ColourOfIndex(index);
  }
  PlatformBitmap* bitmap = dc->bitmap;
  if (bitmap == nullptr || x >= bitmap->width || y >= bitmap->height) return CLR_INVALID;
  // The nearest the bitmap's own format holds, as GDI stores it.
  PutRgb(bitmap, x, y, ToRgb(color));
  uint32_t rgb = RgbAt(bitmap, x, y);
  return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

HRESULT IDirectDrawSurface4::GetDC(HDC* dc) {
  if (dc == nullptr) return DDERR_INVALIDPARAMS;
  *dc = new (std::nothrow) PlatformDC{this, nullptr};
  return *dc != nullptr ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT IDirectDrawSurface4::ReleaseDC(HDC dc) {
  if (dc == nullptr || dc->surface != this) return DDERR_INVALIDPARAMS;
  delete dc;
  return DD_OK;
}

HRSRC FindResourceA(HMODULE, const char*, const char*) { return nullptr; }

HFILE _lopen(const char* path, int mode) {
  if (path == nullptr) return HFILE_ERROR;
  // Reading never waits for a FIFO's writer: the caller looks at what it got.
  const int access = mode & 3;
  int file = access == OF_WRITE       ? OpenFileForWriting(path, false)
             : access == OF_READWRITE ? OpenFileForWriting(path, true)
                                      : OpenWithoutWaiting(path);
  return file >= 0 ? file : HFILE_ERROR;
}

UINT _lread(HFILE file, void* buffer, UINT count) {
  if (file < 0 || (buffer == nullptr && count > 0)) return static_cast<UINT>(HFILE_ERROR);
  UINT total = 0;
  while (total < count) {
    long got = ReadFromFile(file, static_cast<uint8_t*>(buffer) + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return static_cast<UINT>(HFILE_ERROR);
    if (got == 0) break;
    total += static_cast<UINT>(got);
  }
  return total;
}

HFILE _lclose(HFILE file) { return file >= 0 && CloseFile(file) ? 0 : HFILE_ERROR; }
