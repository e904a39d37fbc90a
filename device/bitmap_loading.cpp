#include "device/bitmap_loading.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/graphics_device.h"
#include "platform/file_system.h"
#include "platform/system_text.h"

namespace {

char lastProblem[kBitmapProblemSize] = "";
bool lastRefusedBytes = false;

__attribute__((format(printf, 1, 2))) void SetProblem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(lastProblem, sizeof lastProblem, format, args);
  va_end(args);
}

uint32_t ReadLittle32(const BYTE* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The 40-byte header, and the 108- and 124-byte ones that today's image
// editors write by default; their colour table follows the header.
bool IsKnownInfoHeaderSize(uint32_t size) { return size == 40 || size == 108 || size == 124; }

// A read error reads nothing, as the end of the file does.
UINT ReadBytes(HFILE file, void* buffer, UINT count) {
  UINT got = _lread(file, buffer, count);
  return got == static_cast<UINT>(HFILE_ERROR) ? 0 : got;
}

constexpr uint32_t kPureRed = 0xFF0000;  // 0xRRGGBB
constexpr uint32_t kBlack = 0;
constexpr uint32_t kColourCount = 1u << 24;

// A sheet without a colour table gives the palette its own colours: the
// distinct ones, with pure red and black always among them (the keys must
// match exactly), in ascending (red, green, blue) order from entry 0. The
// entries after them keep what they hold. A sheet that can't be decoded
// changes nothing: loading it as a surface says why.
HRESULT ReadPixelColours(const char* name, PALETTEENTRY (&entries)[256]) {
  HANDLE bitmap = LoadImageA(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (!bitmap) return DD_OK;
  HDC memoryDc = CreateCompatibleDC(nullptr);
  // One bit per 24-bit colour: 2 MB whatever the size of the sheet, handed
  // out as zero pages. The words in use are listed, so that counting and
  // ordering cost what the sheet has, not what the table could hold.
  auto* seen = static_cast<uint64_t*>(std::calloc(kColourCount / 64, sizeof(uint64_t)));
  std::vector<uint32_t> words;
  HRESULT result = DD_OK;
  if (!memoryDc || !seen) {
    SetProblem("there is not enough memory to count its colours");
    result = E_FAIL;
  } else {
    auto mark = [seen, &words](uint32_t rgb) {
      uint64_t& word = seen[rgb / 64];
      if (word == 0) words.push_back(rgb / 64);
      word |= uint64_t{1} << (rgb % 64);
    };
    mark(kPureRed);
    mark(kBlack);
    SelectObject(memoryDc, ToGdiObject(static_cast<HBITMAP>(bitmap)));
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    // Drawings come in runs of one colour: a run is marked once.
    COLORREF last = CLR_INVALID;
    for (LONG y = 0; y < info.bmHeight; ++y) {
      for (LONG x = 0; x < info.bmWidth; ++x) {
        COLORREF colour = GetPixel(memoryDc, x, y);
        if (colour == last) continue;
        last = colour;
        mark(uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour));
      }
    }
    int64_t count = 0;
    for (uint32_t word : words) count += __builtin_popcountll(seen[word]);
    if (count > 256) {
      SetProblem("it has %lld colours, counting pure red and black; at most 256 can be shown",
                 static_cast<long long>(count));
      lastRefusedBytes = true;
      result = E_FAIL;
    } else {
      std::sort(words.begin(), words.end());
      int next = 0;
      for (uint32_t word : words) {
        for (uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
          uint32_t rgb = word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
          entries[next++] =
              PALETTEENTRY{static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb), 0};
        }
      }
    }
  }
  std::free(seen);
  if (memoryDc) DeleteDC(memoryDc);
  DeleteObject(static_cast<HGDIOBJ>(bitmap));
  return result;
}

}  // namespace

PALETTEENTRY DefaultPaletteEntry(int index) {
  PALETTEENTRY entry;
  entry.peRed = static_cast<BYTE>(((index >> 5) & 7) * 255 / 7);
  entry.peGreen = static_cast<BYTE>(((index >> 2) & 7) * 255 / 7);
  entry.peBlue = static_cast<BYTE>((index & 3) * 255 / 3);
  entry.peFlags = 0;
  return entry;
}

const char* LastBitmapProblem() { return lastProblem; }

bool LastBitmapRefusedItsBytes() { return lastRefusedBytes; }

HRESULT ReadBitmapPalette(const char* name, PALETTEENTRY (&entries)[256]) {
  for (int i = 0; i < 256; ++i) entries[i] = DefaultPaletteEntry(i);

  // The editor carries no bitmap resources, so only the file is looked at.
  if (!name || FindResourceA(nullptr, name, RT_BITMAP)) return DD_OK;
  // A FIFO would wait for a writer, a device never end: neither is a sheet,
  // and a device is not even opened.
  std::string notAFile;
  if (!MayOpenAsInput(name, notAFile)) {
    SetProblem("%s", notAFile.c_str());
    return E_FAIL;
  }
  HFILE file = _lopen(name, OF_READ);
  if (file == HFILE_ERROR) return DD_OK;
  if (!IsInputFile(file, notAFile) && !notAFile.empty()) {
    _lclose(file);
    SetProblem("%s", notAFile.c_str());
    return E_FAIL;
  }
  BYTE fileHeader[14];
  BYTE infoHeader[124] = {};
  UINT headerBytes = ReadBytes(file, fileHeader, sizeof fileHeader);
  headerBytes += ReadBytes(file, infoHeader, 12);
  uint32_t infoSize = ReadLittle32(infoHeader);
  // The 12-byte header of OS/2 and old Windows, as some tools still write
  // it: 16-bit sizes, no colour count, three-byte colour entries.
  const bool core = infoSize == 12;
  bool known = headerBytes == 26 && (core || IsKnownInfoHeaderSize(infoSize));
  if (known && infoSize > 12) headerBytes += ReadBytes(file, infoHeader + 12, infoSize - 12);
  // A file that ends inside its headers has no header to trust.
  bool complete = known && headerBytes == 14 + infoSize;
  const BYTE* bitCountField = infoHeader + (core ? 10 : 14);
  uint16_t bitCount = static_cast<uint16_t>(bitCountField[0] | (bitCountField[1] << 8));
  if (complete && bitCount > 8) {
    // 16, 24 and 32 bits a pixel: the pixels hold the colours themselves.
    _lclose(file);
    return ReadPixelColours(name, entries);
  }
  // The table's own entries only: those after it (and all of them for a
  // header that gives no table) keep the default palette, so the background,
  // entry 255, is a colour of the palette and not four bytes of pixels.
  int32_t colorsUsed = core ? 0 : static_cast<int32_t>(ReadLittle32(infoHeader + 32));
  int32_t count = 0;
  if (complete) count = colorsUsed != 0 ? colorsUsed : 1 << bitCount;
  if (count > 256) count = 256;
  const UINT entrySize = core ? 3 : 4;
  BYTE table[256 * 4];
  // A short file gives fewer entries: the missing ones keep the default too.
  int32_t entriesRead =
      count > 0 ? static_cast<int32_t>(ReadBytes(file, table, static_cast<UINT>(count) * entrySize) / entrySize) : 0;
  _lclose(file);
  for (int32_t i = 0; i < entriesRead; ++i) {
    // Stored blue, green, red (and a reserved byte, which becomes the flags).
    const BYTE* stored = table + i * entrySize;
    entries[i] = PALETTEENTRY{stored[2], stored[1], stored[0], core ? BYTE{0} : stored[3]};
  }
  return DD_OK;
}

IDirectDrawPalette* LoadBitmapPalette(IDirectDraw4* directDraw, const char* name) {
  lastProblem[0] = '\0';
  lastRefusedBytes = false;
  PALETTEENTRY entries[256];
  if (ReadBitmapPalette(name, entries) != DD_OK) return nullptr;
  IDirectDrawPalette* palette = nullptr;
  if (directDraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr) != DD_OK) return nullptr;
  return palette;
}

std::string DescribeBitmapProblem(const std::string& name) {
  // "is a FIFO, not a file" reads on from the name; the others follow it.
  const char* problem = LastBitmapProblem();
  return name + (std::strncmp(problem, "is ", 3) == 0 ? " " : ": ") + problem;
}

IDirectDrawSurface4* LoadBitmapSurface(const char* name, int width, int height, COLORREF keyColour) {
  lastProblem[0] = '\0';
  lastRefusedBytes = false;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  IDirectDrawSurface4* surface = nullptr;
  if (graphicsDevice.directDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK) {
    SetProblem("there is no memory for its surface");
    return nullptr;
  }
  ReserveKeyColour(surface, keyColour);
  if (LoadBitmapIntoSurface(surface, name) != DD_OK) {
    surface->Release();
    return nullptr;
  }
  return surface;
}

HRESULT LoadBitmapIntoSurface(IDirectDrawSurface4* surface, const char* name) {
  HANDLE bitmap = LoadImageA(GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  if (!bitmap) bitmap = LoadImageA(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (!bitmap) {
    OutputDebugStringA("handle is null\n");
    SetProblem("%s", LastImageLoadProblem());
    lastRefusedBytes = LastImageLoadRefusedItsBytes();
    return E_FAIL;
  }
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
  surface->GetSurfaceDesc(&desc);
  if (static_cast<DWORD>(info.bmWidth) != desc.dwWidth || static_cast<DWORD>(info.bmHeight) != desc.dwHeight) {
    // Scaling keeps the sheet usable, but its tiles are no longer 32 x 32.
    PrintText(stderr, "%s is %ld x %ld; it is scaled to %lu x %lu\n", name, static_cast<long>(info.bmWidth),
              static_cast<long>(info.bmHeight), static_cast<unsigned long>(desc.dwWidth),
              static_cast<unsigned long>(desc.dwHeight));
    std::fflush(stderr);
  }
  HRESULT result = CopyBitmapToSurface(surface, static_cast<HBITMAP>(bitmap), 0, 0, 0, 0);
  if (result != DD_OK) {
    OutputDebugStringA("ddcopybitmap failed\n");
    SetProblem("it can't be copied onto its surface");
  }
  DeleteObject(static_cast<HGDIOBJ>(bitmap));
  return result;
}

HRESULT CopyBitmapToSurface(IDirectDrawSurface4* surface, HBITMAP bitmap, int x, int y, int dx, int dy) {
  if (!bitmap || !surface) return E_FAIL;
  surface->Restore();
  HDC memoryDc = CreateCompatibleDC(nullptr);
  if (!memoryDc) OutputDebugStringA("createcompatible dc failed\n");
  SelectObject(memoryDc, ToGdiObject(bitmap));
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  if (dx == 0) dx = info.bmWidth;
  if (dy == 0) dy = info.bmHeight;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
  surface->GetSurfaceDesc(&desc);
  HDC surfaceDc = nullptr;
  HRESULT result = surface->GetDC(&surfaceDc);
  if (result == DD_OK) {
    StretchBlt(surfaceDc, 0, 0, static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight), memoryDc, x, y, dx, dy,
               SRCCOPY);
    surface->ReleaseDC(surfaceDc);
  }
  DeleteDC(memoryDc);
  return result;
}

DWORD MatchColor(IDirectDrawSurface4* surface, COLORREF color) {
  DWORD result = CLR_INVALID;
  COLORREF saved = CLR_INVALID;
  bool drawn = false;
  HDC dc = nullptr;
  if (color != CLR_INVALID && surface->GetDC(&dc) == DD_OK) {
    saved = GetPixel(dc, 0, 0);
    SetPixel(dc, 0, 0, color);
    surface->ReleaseDC(dc);
    drawn = true;
  }
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  HRESULT lock;
  while ((lock = surface->Lock(nullptr, &desc, 0, nullptr)) == DDERR_WASSTILLDRAWING) {
  }
  if (lock == DD_OK) {
    // Read only the bytes of one pixel: the value is masked to them anyway.
    DWORD bits = desc.ddpfPixelFormat.dwRGBBitCount;
    DWORD bytes = bits >= 32 ? 4 : (bits + 7) / 8;
    DWORD value = 0;
    std::memcpy(&value, desc.lpSurface, bytes);
    if (bits < 32) value &= (1u << bits) - 1;
    result = value;
    surface->Unlock(nullptr);
  }
  if (drawn && surface->GetDC(&dc) == DD_OK) {
    SetPixel(dc, 0, 0, saved);
    surface->ReleaseDC(dc);
  }
  return result;
}

HRESULT SetSourceColorKey(IDirectDrawSurface4* surface, COLORREF color) {
  DDCOLORKEY key;
  key.dwColorSpaceLowValue = MatchColor(surface, color);
  key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
  return surface->SetColorKey(DDCKEY_SRCBLT, &key);
}
