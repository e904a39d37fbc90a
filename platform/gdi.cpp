// Bitmap files and drawing contexts. A bitmap keeps its pixels as 32-bit RGB;
// every colour reaches a surface through NearestPaletteIndex.
#include "platform/gdi.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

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
  if (size < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') return false;
  uint32_t infoSize = ReadLittle32(file + kFileHeaderSize);
  if (infoSize < 12 || infoSize > size - kFileHeaderSize) return false;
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
    if (infoSize < 16) return false;
    width = static_cast<int32_t>(ReadLittle32(info + 4));
    height = static_cast<int32_t>(ReadLittle32(info + 8));
    bitsPerPixel = ReadLittle16(info + 14);
    if (infoSize >= 20) compression = ReadLittle32(info + 16);
  }
  // A negative height is a bitmap stored top row first.
  if (height < 0) height = -height;
  if (!IsAcceptedSide(width) || !IsAcceptedSide(height)) return false;
  // The decoder allocates the whole image before it reads a pixel, so a file
  // must hold what its header claims. Run-length data (compression 1, 2)
  // packs at most 255 pixels into a 2-byte run.
  int64_t bodySize = static_cast<int64_t>(size) - kFileHeaderSize - infoSize;
  if (compression == 1 || compression == 2) return width * height <= 128 * bodySize;
  int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
  return (height - 1) * stride + (width * bitsPerPixel + 7) / 8 <= bodySize;
}

uint8_t* ReadWholeFile(const char* name, size_t* size) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return nullptr;
  uint8_t* bytes = nullptr;
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length > 0 && length <= kLargestBitmapFile && std::fseek(file, 0, SEEK_SET) == 0) {
    bytes = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    if (bytes != nullptr && std::fread(bytes, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
      delete[] bytes;
      bytes = nullptr;
    }
  }
  std::fclose(file);
  *size = static_cast<size_t>(length);
  return bytes;
}

PlatformBitmap* DecodeBitmap(const uint8_t* file, size_t size) {
  SDL_RWops* stream = SDL_RWFromConstMem(file, static_cast<int>(size));
  if (stream == nullptr) return nullptr;
  SDL_Surface* decoded = SDL_LoadBMP_RW(stream, 1);
  if (decoded == nullptr) return nullptr;
  int bitsPerPixel = decoded->format->BitsPerPixel;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(decoded);
  if (rgb == nullptr) return nullptr;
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
  if ((flags & LR_LOADFROMFILE) == 0 || type != IMAGE_BITMAP || name == nullptr) return nullptr;
  size_t size = 0;
  uint8_t* file = ReadWholeFile(name, &size);
  if (file == nullptr) return nullptr;
  PlatformBitmap* bitmap = IsAcceptedHeader(file, size) ? DecodeBitmap(file, size) : nullptr;
  delete[] file;
  return bitmap != nullptr ? &bitmap->handle : nullptr;
}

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
  int file = open(path, kAccess[mode & 3] | O_CLOEXEC);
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
