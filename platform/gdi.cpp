// Bitmap files and drawing contexts. A bitmap keeps its pixels as 32-bit RGB;
// every colour reaches a surface through NearestPaletteIndex.
#include "platform/gdi.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/file_system.h"

constexpr int kHandleBitmap = 3;

struct PlatformBitmap {
  PlatformHandle handle;  // first, so that the bitmap is also a handle
  int width;
  int height;
  int bitsPerPixel;  // as in the file
  uint32_t* pixels;  // 0x00RRGGBB, top row first
};

struct PlatformDC {
  IDirectDrawSurface4* surface;  // a surface's context, or
  PlatformBitmap* bitmap;        // the bitmap selected into a memory context
};

namespace {

// Why the last LoadImageA of a file gave nothing; see LastImageLoadProblem.
char lastLoadProblem[kImageProblemSize] = "";

__attribute__((format(printf, 1, 2))) void SetLoadProblem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(lastLoadProblem, sizeof lastLoadProblem, format, args);
  va_end(args);
}

// What a file that is no BMP is, by its first bytes, so a message can say
// "not a BMP file (it is a PNG image)".
const char* KindOfFile(const uint8_t* bytes, size_t size) {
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

// The largest legitimate file: 4096 x 4096 at 32 bits, with room for headers,
// masks and colour table. Anything longer is refused before it is read.
constexpr long kLargestBitmapFile = 4096L * 4096L * 4L + 65536L;

uint32_t ReadLittle32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t ReadLittle16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

bool IsAcceptedSide(int64_t side) { return side >= 1 && side <= kMaxBitmapSide; }

// The header checks made before the decoder sees the file, so that it never
// works from an absurd size or reads fields the file doesn't hold.
bool IsAcceptedHeader(const uint8_t* file, size_t size) {
  constexpr size_t kFileHeaderSize = 14;
  if (size < 2 || file[0] != 'B' || file[1] != 'M') {
    const char* kind = KindOfFile(file, size);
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
  uint32_t infoSize = ReadLittle32(file + kFileHeaderSize);
  if (infoSize < 12 || infoSize > size - kFileHeaderSize) {
    SetLoadProblem(infoSize < 12 ? "its header is damaged" : "it ends inside its header");
    return false;
  }
  const uint8_t* info = file + kFileHeaderSize;
  int64_t width = 0;
  int64_t height = 0;
  int64_t bitsPerPixel = 0;
  uint32_t compression = 0;
  if (infoSize == 12) {
    width = ReadLittle16(info + 4);
    height = ReadLittle16(info + 6);
    bitsPerPixel = ReadLittle16(info + 10);
  } else {
    if (infoSize < 16) {
      SetLoadProblem("its header is damaged");
      return false;
    }
    width = static_cast<int32_t>(ReadLittle32(info + 4));
    height = static_cast<int32_t>(ReadLittle32(info + 8));
    bitsPerPixel = ReadLittle16(info + 14);
    if (infoSize >= 20) compression = ReadLittle32(info + 16);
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
  // The decoder allocates the whole image before it reads a pixel, so a file
  // must hold what its header claims. Run-length data (compression 1, 2)
  // packs at most 255 pixels into a 2-byte run.
  int64_t bodySize = static_cast<int64_t>(size) - kFileHeaderSize - infoSize;
  int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
  bool enough = compression == 1 || compression == 2
                    ? width * height <= 128 * bodySize
                    : (height - 1) * stride + (width * bitsPerPixel + 7) / 8 <= bodySize;
  if (!enough) SetLoadProblem("it holds fewer bytes than its header claims");
  return enough;
}

uint8_t* ReadWholeFile(const char* name, size_t* size) {
  int file = open(name, O_RDONLY | kOpenBinaryPrivate);
  if (file < 0) {
    if (NamesAFolder(name)) {
      SetLoadProblem("cannot be read (%s)", std::strerror(EISDIR));
    } else if (errno == ENOENT) {
      SetLoadProblem("no such file");
    } else {
      SetLoadProblem("cannot be opened (%s)", std::strerror(errno));
    }
    return nullptr;
  }
  uint8_t* bytes = nullptr;
  struct stat status {};
  if (fstat(file, &status) != 0) {
    SetLoadProblem("cannot be read (%s)", std::strerror(errno));
  } else if (S_ISDIR(status.st_mode)) {
    SetLoadProblem("cannot be read (%s)", std::strerror(EISDIR));
  } else if (status.st_size == 0) {
    SetLoadProblem("not a BMP file (it is empty)");
  } else if (status.st_size > kLargestBitmapFile) {
    SetLoadProblem("it is %lld bytes long, more than any bitmap of at most %d x %d pixels",
                   static_cast<long long>(status.st_size), kMaxBitmapSide, kMaxBitmapSide);
  } else {
    size_t length = static_cast<size_t>(status.st_size);
    bytes = new (std::nothrow) uint8_t[length];
    size_t got = 0;
    while (bytes != nullptr && got < length) {
      ssize_t n = read(file, bytes + got, length - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A file that shrank while it was read is read as far as it goes.
        if (n < 0) SetLoadProblem("cannot be read (%s)", std::strerror(errno));
        break;
      }
      got += static_cast<size_t>(n);
    }
    if (bytes == nullptr) SetLoadProblem("there is not enough memory to read it");
    if (bytes != nullptr && got < length && lastLoadProblem[0] != '\0') {
      delete[] bytes;
      bytes = nullptr;
    }
    *size = got;
  }
  close(file);
  return bytes;
}

PlatformBitmap* DecodeBitmap(const uint8_t* file, size_t size) {
  SDL_RWops* stream = SDL_RWFromConstMem(file, static_cast<int>(size));
  if (stream == nullptr) return nullptr;
  SDL_Surface* decoded = SDL_LoadBMP_RW(stream, 1);
  if (decoded == nullptr) {
    // The decoder's own words, cut so that a message box still shows its end.
    SetLoadProblem("its pixels can't be read (%.48s)", SDL_GetError());
    return nullptr;
  }
  int bitsPerPixel = decoded->format->BitsPerPixel;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(decoded);
  if (rgb == nullptr) {
    SetLoadProblem("there is not enough memory to load it");
    return nullptr;
  }
  PlatformBitmap* bitmap = nullptr;
  if (IsAcceptedSide(rgb->w) && IsAcceptedSide(rgb->h) && SDL_LockSurface(rgb) == 0) {
    size_t count = static_cast<size_t>(rgb->w) * static_cast<size_t>(rgb->h);
    uint32_t* pixels = new (std::nothrow) uint32_t[count];
    bitmap = pixels != nullptr ? new (std::nothrow)
                                     PlatformBitmap{{kHandleBitmap}, rgb->w, rgb->h, bitsPerPixel, pixels}
                               : nullptr;
    if (bitmap == nullptr) {
      delete[] pixels;
    } else {
      for (int y = 0; y < rgb->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(rgb->pixels) + static_cast<size_t>(y) * rgb->pitch;
        for (int x = 0; x < rgb->w; ++x) {
          uint32_t value;
          std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
          pixels[static_cast<size_t>(y) * rgb->w + x] = value & 0x00FFFFFFu;
        }
      }
    }
    SDL_UnlockSurface(rgb);
  }
  SDL_FreeSurface(rgb);
  if (bitmap == nullptr) SetLoadProblem("there is not enough memory to load it");
  return bitmap;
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

}  // namespace

HANDLE LoadImageA(HINSTANCE, const char* name, UINT type, int, int, UINT flags) {
  // The program carries no resources, so only files can be loaded.
  lastLoadProblem[0] = '\0';
  if ((flags & LR_LOADFROMFILE) == 0 || type != IMAGE_BITMAP || name == nullptr) {
    SetLoadProblem("no such file");
    return nullptr;
  }
  size_t size = 0;
  uint8_t* file = ReadWholeFile(name, &size);
  if (file == nullptr) return nullptr;
  PlatformBitmap* bitmap = IsAcceptedHeader(file, size) ? DecodeBitmap(file, size) : nullptr;
  delete[] file;
  return bitmap != nullptr ? &bitmap->handle : nullptr;
}

const char* LastImageLoadProblem() { return lastLoadProblem; }

BOOL DeleteObject(HGDIOBJ object) {
  PlatformBitmap* bitmap = AsBitmap(object);
  if (bitmap == nullptr) return object != nullptr ? TRUE : FALSE;  // stock objects stay
  delete[] bitmap->pixels;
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
  for (int64_t y = 0; y < destHeight; ++y) {
    int64_t toY = destY + y;
    int64_t fromY = sourceY + y * sourceHeight / destHeight;
    if (toY < 0 || toY >= surface->height || fromY < 0 || fromY >= bitmap->height) continue;
    const uint32_t* fromRow = bitmap->pixels + fromY * bitmap->width;
    uint8_t* toRow = surface->pixels + toY * surface->width;
    for (int64_t x = 0; x < destWidth; ++x) {
      int64_t toX = destX + x;
      int64_t fromX = sourceX + x * sourceWidth / destWidth;
      if (toX < 0 || toX >= surface->width || fromX < 0 || fromX >= bitmap->width) continue;
      uint32_t rgb = fromRow[fromX];
      toRow[toX] =
          NearestPaletteIndex(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
    }
  }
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
  uint32_t rgb = bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x];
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
  bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x] = ToRgb(color);
  return color & 0x00FFFFFFu;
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
  static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDONLY};
  int file = open(path, kAccess[mode & 3] | kOpenBinaryPrivate);
  return file >= 0 ? file : HFILE_ERROR;
}

UINT _lread(HFILE file, void* buffer, UINT count) {
  if (file < 0 || (buffer == nullptr && count > 0)) return static_cast<UINT>(HFILE_ERROR);
  UINT total = 0;
  while (total < count) {
    ssize_t got = read(file, static_cast<uint8_t*>(buffer) + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return static_cast<UINT>(HFILE_ERROR);
    if (got == 0) break;
    total += static_cast<UINT>(got);
  }
  return total;
}

HFILE _lclose(HFILE file) { return file >= 0 && close(file) == 0 ? 0 : HFILE_ERROR; }
