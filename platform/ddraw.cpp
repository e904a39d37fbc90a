// The display objects. All drawing works on memory surfaces; only a flip hands
// the picture to the backend.
#include "platform/ddraw.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

constexpr int kLargestSurfaceSide = 4096;
// A power of two, 2 to the 12th, tied to the shift by 20 in NearestPaletteIndex that leaves a
// 12-bit slot number. Change both together.
constexpr int kColourCacheSize = 4096;

// Each colour has just one slot it can go to; a different colour that hashes there overwrites it,
// which costs a new search but never gives a wrong answer, because the whole key is compared.
struct ColourCacheEntry {
  uint32_t key;  // 0x01RRGGBB when filled, 0 when empty
  BYTE index;
};

struct DisplayState {
  PALETTEENTRY palette[256];
  // A bitmap converts mostly runs of few colours, so remembered answers make
  // the nearest-entry search cheap; emptied whenever the palette changes.
  ColourCacheEntry colourCache[kColourCacheSize];
  // Set by SetCooperativeLevel, checked before a primary surface is created, and cleared when the
  // last reference to the IDirectDraw4 goes.
  DWORD cooperativeFlags;
};

DisplayState display;

// Without a backend no step fails, so a program that only draws into memory can still create its
// objects.
bool FailStep(const char* step) {
  Backend* backend = PlatformBackend();
  return backend != nullptr && backend->FailInit(step);
}

// Copies all 256 entries, so the caller's palette need not outlive the call. The cache must be
// emptied with every change, since its answers are indices into the old colours.
void SetDisplayPalette(const PALETTEENTRY* entries) {
  if (entries != nullptr) {
    std::memcpy(display.palette, entries, sizeof display.palette);
  } else {
    std::memset(display.palette, 0, sizeof display.palette);
  }
  std::memset(display.colourCache, 0, sizeof display.colourCache);
}

// Returns a zero-filled surface with one reference, or null with nothing left allocated. The
// caller adds it to the platform's object count, because a whole flipping chain counts as one
// object.
IDirectDrawSurface4* NewSurface(int width, int height, bool isPrimary) {
  IDirectDrawSurface4* surface = new (std::nothrow) IDirectDrawSurface4{};
  if (surface == nullptr) return nullptr;
  size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
  surface->memory = new (std::nothrow) uint8_t[size]();
  if (surface->memory == nullptr) {
    delete surface;
    return nullptr;
  }
  surface->width = width;
  surface->height = height;
  surface->pixels = surface->memory;
  surface->isPrimary = isPrimary;
  surface->refCount = 1;
  return surface;
}

void FreeSurface(IDirectDrawSurface4* surface) {
  if (surface == nullptr) return;
  // Frees through memory, not pixels: after a flip, pixels may point into a block that another
  // surface of the chain owns.
  delete[] surface->memory;
  delete surface;
}

// A rectangle lying inside width x height, right and bottom exclusive.
bool IsInside(const RECT& rect, int width, int height) {
  // Empty rectangles pass, so callers handle zero widths and heights themselves. With left >= 0
  // and right <= width, the differences taken later can't be negative or overflow.
  return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom && rect.right <= width &&
         rect.bottom <= height;
}

// One pixel at a time: what a keyed copy means.
void CopyKeyedPixels(uint8_t* to, const uint8_t* from, size_t length, uint8_t key) {
  for (size_t column = 0; column < length; ++column) {
    uint8_t value = from[column];
    if (value != key) to[column] = value;
  }
}

using Pixels16 = uint8_t __attribute__((vector_size(16)));

// The same for rows of distinct surfaces, sixteen pixels a step: the
// destination keeps its byte where the source holds the key and takes the
// source's everywhere else, so key-free runs cost what a plain copy does.
void CopyKeyedRow(uint8_t* to, const uint8_t* from, size_t length, uint8_t key) {
  // Adding a scalar to a zero vector puts the key in all sixteen lanes.
  const Pixels16 keys = Pixels16{} + key;
  size_t column = 0;
  for (; column + 16 <= length; column += 16) {
    Pixels16 source;
    Pixels16 target;
    // Going through memcpy allows rows that start at any address; a direct vector load would need
    // 16-byte alignment.
    std::memcpy(&source, from + column, sizeof source);
    std::memcpy(&target, to + column, sizeof target);
    // The comparison gives 0xFF in lanes that match and 0x00 elsewhere. With key 5, a source byte
    // 5 gives keep 0xFF and the target byte stays; a source byte 7 gives 0x00 and 7 is written.
    Pixels16 keep = std::bit_cast<Pixels16>(source == keys);
    Pixels16 result = (target & keep) | (source & ~keep);
    std::memcpy(to + column, &result, sizeof result);
  }
  // The remainder, 0 to 15 pixels: a row of 35 takes two vector steps and leaves 3 for here.
  CopyKeyedPixels(to + column, from + column, length - column, key);
}

void DescribeSurface(const IDirectDrawSurface4* surface, DDSURFACEDESC2* desc) {
  *desc = DDSURFACEDESC2{};
  desc->dwSize = kSurfaceDescSize;
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc->dwWidth = static_cast<DWORD>(surface->width);
  desc->dwHeight = static_cast<DWORD>(surface->height);
  // Rows are packed without padding, so the pitch in bytes equals the width in pixels.
  desc->lPitch = surface->width;
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc->ddpfPixelFormat.dwRGBBitCount = 8;
  // Only surfaces of a flipping chain have chain[0] set, so a non-primary surface with it set is a
  // back buffer.
  if (surface->isPrimary) {
    desc->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  } else if (surface->chain[0] != nullptr) {
    desc->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  } else {
    desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  }
}

}  // namespace

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

const GUID IID_IDirectDraw4 = {0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};

const PALETTEENTRY* DisplayPalette() { return display.palette; }

void UseMemoryPalette(const IDirectDrawPalette* palette) {
  SetDisplayPalette(palette != nullptr ? palette->entries : nullptr);
}

namespace {

// The nearest entry to the colour, skipping entry `excluded` (-1: none).
BYTE SearchPalette(BYTE red, BYTE green, BYTE blue, int excluded) {
  // The starting answer must not be the excluded entry either, hence 1 when entry 0 is left out.
  int best = excluded == 0 ? 1 : 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry examined
  // always replaces it.
  int bestDistance = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    if (i == excluded) continue;
    const PALETTEENTRY& entry = display.palette[i];
    int dr = int{entry.peRed} - red;
    int dg = int{entry.peGreen} - green;
    int db = int{entry.peBlue} - blue;
    int distance = dr * dr + dg * dg + db * db;
    // Strictly less, so that of two equally near entries the lower index stays.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<BYTE>(best);
}

}  // namespace

BYTE NearestPaletteIndex(BYTE red, BYTE green, BYTE blue) {
  // The bit above the colour keeps black, 0x01000000, apart from an empty slot's 0.
  uint32_t key = 0x01000000u | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
  // Multiplicative hashing: the product wraps to 32 bits and its top 12 bits, 0 to 4095, choose
  // the slot.
  ColourCacheEntry& cached = display.colourCache[(key * 2654435761u) >> 20];
  if (cached.key == key) return cached.index;
  BYTE best = SearchPalette(red, green, blue, -1);
  cached = ColourCacheEntry{key, best};
  return best;
}

BYTE NearestPaletteIndexOtherThan(BYTE red, BYTE green, BYTE blue, BYTE excluded) {
  BYTE nearest = NearestPaletteIndex(red, green, blue);
  // The second search runs only when the nearest entry is the excluded one. Its result stays out
  // of the cache, which holds answers to the unrestricted question only.
  return nearest != excluded ? nearest : SearchPalette(red, green, blue, excluded);
}

void ReserveKeyColour(IDirectDrawSurface4* surface, COLORREF colour) {
  surface->hasKeyColour = true;
  // Drops the top byte, leaving the plain 0x00BBGGRR value.
  surface->keyColour = colour & 0x00FFFFFFu;
}

HRESULT DirectDrawCreate(GUID*, IDirectDraw** directDraw, void* outer) {
  if (directDraw == nullptr || outer != nullptr) return DDERR_INVALIDPARAMS;
  *directDraw = nullptr;
  if (FailStep("DirectDrawCreate")) return DDERR_GENERIC;
  IDirectDraw* object = new (std::nothrow) IDirectDraw{1};
  if (object == nullptr) return DDERR_OUTOFMEMORY;
  CountPlatformObject(1);
  *directDraw = object;
  return DD_OK;
}

// Creates a separate IDirectDraw4 with its own count and adds no reference to this object, so each
// of the two needs its own Release. On failure the caller's pointer is null.
HRESULT IDirectDraw::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (FailStep("QueryInterface") || !(iid == IID_IDirectDraw4)) return E_NOINTERFACE;
  IDirectDraw4* directDraw = new (std::nothrow) IDirectDraw4{1};
  if (directDraw == nullptr) return DDERR_OUTOFMEMORY;
  CountPlatformObject(1);
  *object = directDraw;
  return S_OK;
}

ULONG IDirectDraw::Release() {
  LogPlatformRelease("Release DirectDraw\n");
  ULONG count = --refCount;
  if (count == 0) {
    CountPlatformObject(-1);
    delete this;
  }
  return count;
}

HRESULT IDirectDraw4::SetCooperativeLevel(HWND, DWORD flags) {
  if (FailStep("SetCooperativeLevel")) return DDERR_GENERIC;
  // Exclusive use of the display comes only with the full screen.
  if ((flags & DDSCL_EXCLUSIVE) != 0 && (flags & DDSCL_FULLSCREEN) == 0) return DDERR_INVALIDPARAMS;
  // Stored only after the checks, so a refused call leaves the earlier level in force.
  display.cooperativeFlags = flags;
  return DD_OK;
}

HRESULT IDirectDraw4::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD, DWORD) {
  if (FailStep("SetDisplayMode")) return DDERR_GENERIC;
  // Nothing is switched or stored here; the call only confirms the one mode that the surfaces are
  // built for.
  if (width != kScreenWidth || height != kScreenHeight || bitsPerPixel != 8) return DDERR_UNSUPPORTEDMODE;
  return DD_OK;
}

// Serves two requests: a primary surface, which brings its two back buffers and has the fixed
// screen size, or a single off-screen surface of the size given in desc.
HRESULT IDirectDraw4::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** surface, void* outer) {
  if (desc == nullptr || surface == nullptr || outer != nullptr) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if ((desc->dwFlags & DDSD_CAPS) != 0 && (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0) {
    if (FailStep("CreateSurface")) return DDERR_GENERIC;
    constexpr DWORD kChainCaps = DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) == 0 || desc->dwBackBufferCount != 2 ||
        (desc->ddsCaps.dwCaps & kChainCaps) != kChainCaps) {
      return DDERR_INVALIDPARAMS;
    }
    // SetCooperativeLevel with the exclusive flag must therefore come before the primary surface
    // is created.
    if ((display.cooperativeFlags & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
    IDirectDrawSurface4* chain[3] = {};
    for (int i = 0; i < 3; ++i) {
      chain[i] = NewSurface(kScreenWidth, kScreenHeight, i == 0);
      if (chain[i] == nullptr) {
        // Surfaces 0 to i - 1 exist at this point; freeing them makes the creation all or nothing.
        for (int j = 0; j < i; ++j) FreeSurface(chain[j]);
        return DDERR_OUTOFMEMORY;
      }
    }
    // Each of the three gets the full list, which is how Release and DescribeSurface recognise a
    // back buffer.
    for (int i = 0; i < 3; ++i) std::memcpy(chain[i]->chain, chain, sizeof chain);
    CountPlatformObject(1);
    *surface = chain[0];
    return DD_OK;
  }
  constexpr DWORD kSizeFlags = DDSD_WIDTH | DDSD_HEIGHT;
  if ((desc->dwFlags & kSizeFlags) != kSizeFlags) return DDERR_INVALIDPARAMS;
  // The sides are unsigned, so a negative size passed by a caller arrives as a huge number and is
  // refused here too.
  if (desc->dwWidth < 1 || desc->dwWidth > kLargestSurfaceSide || desc->dwHeight < 1 ||
      desc->dwHeight > kLargestSurfaceSide) {
    return DDERR_INVALIDPARAMS;
  }
  IDirectDrawSurface4* created = NewSurface(static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight), false);
  if (created == nullptr) return DDERR_OUTOFMEMORY;
  CountPlatformObject(1);
  *surface = created;
  return DD_OK;
}

HRESULT IDirectDraw4::CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, void* outer) {
  if (palette == nullptr || outer != nullptr) return DDERR_INVALIDPARAMS;
  *palette = nullptr;
  if (FailStep("CreatePalette")) return DDERR_GENERIC;
  if ((flags & DDPCAPS_8BIT) == 0 || entries == nullptr) return DDERR_INVALIDPARAMS;
  IDirectDrawPalette* created = new (std::nothrow) IDirectDrawPalette{};
  if (created == nullptr) return DDERR_OUTOFMEMORY;
  // Reads 256 entries whatever the caller has, so the array must be that long. It may be changed
  // or freed afterwards.
  std::memcpy(created->entries, entries, sizeof created->entries);
  created->refCount = 1;
  CountPlatformObject(1);
  *palette = created;
  return DD_OK;
}

ULONG IDirectDraw4::Release() {
  LogPlatformRelease("Release DirectDraw4\n");
  ULONG count = --refCount;
  if (count == 0) {
    // A later primary surface needs SetCooperativeLevel again. Surfaces and palettes are not
    // released here; they have counts of their own.
    display.cooperativeFlags = 0;
    CountPlatformObject(-1);
    delete this;
  }
  return count;
}

// Releasing a palette that is on display leaves the colours on screen, because the display works
// from its own copy.
ULONG IDirectDrawPalette::Release() {
  LogPlatformRelease("Release palette\n");
  ULONG count = --refCount;
  if (count == 0) {
    CountPlatformObject(-1);
    delete this;
  }
  return count;
}

HRESULT IDirectDrawSurface4::Blt(RECT* destRect, IDirectDrawSurface4*, RECT*, DWORD flags, DDBLTFX* fx) {
  if ((flags & DDBLT_COLORFILL) == 0 || fx == nullptr) return DDERR_INVALIDPARAMS;
  RECT rect = destRect != nullptr ? *destRect : RECT{0, 0, width, height};
  if (!IsInside(rect, width, height)) return DDERR_INVALIDRECT;
  size_t rowLength = static_cast<size_t>(rect.right - rect.left);
  if (rowLength == 0) return DD_OK;
  // Only the low byte of the fill colour counts, as a palette index.
  BYTE value = static_cast<BYTE>(fx->dwFillColor);
  // The offset of the first pixel: on a surface 640 wide, top 2 and left 10 give 2 * 640 + 10 =
  // 1290.
  uint8_t* first = pixels + static_cast<size_t>(rect.top) * width + rect.left;
  size_t rows = static_cast<size_t>(rect.bottom - rect.top);
  if (rowLength == static_cast<size_t>(width)) {
    // Whole rows lie back to back: one fill.
    std::memset(first, value, rowLength * rows);
    return DD_OK;
  }
  for (size_t row = 0; row < rows; ++row) std::memset(first + row * width, value, rowLength);
  return DD_OK;
}

HRESULT IDirectDrawSurface4::BltFast(DWORD x, DWORD y, IDirectDrawSurface4* source, RECT* sourceRect, DWORD flags) {
  if (source == nullptr) return DDERR_INVALIDPARAMS;
  RECT rect = sourceRect != nullptr ? *sourceRect : RECT{0, 0, source->width, source->height};
  if (!IsInside(rect, source->width, source->height)) return DDERR_INVALIDRECT;
  int64_t copyWidth = rect.right - rect.left;
  int64_t copyHeight = rect.bottom - rect.top;
  // An empty copy succeeds before the destination is looked at, even when x or y lies outside it.
  if (copyWidth == 0 || copyHeight == 0) return DD_OK;
  // The sum is taken in 64 bits so that it can't wrap: x = 0xFFFFFFFF, a caller's -1, plus 16 is
  // 4294967311 and refused, where 32 bits would give 15.
  if (int64_t{x} + copyWidth > width || int64_t{y} + copyHeight > height) return DDERR_INVALIDRECT;
  const uint8_t* from = source->pixels + static_cast<size_t>(rect.top) * source->width + rect.left;
  uint8_t* to = pixels + static_cast<size_t>(y) * width + x;
  size_t rowLength = static_cast<size_t>(copyWidth);
  // A key above 0xFF can't equal any 8-bit pixel, so such a copy is done as a plain one, as is one
  // from a source without a key.
  bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0 && source->hasColorKey && source->colorKey <= 0xFF;
  // A copy within one surface keeps its row-by-row, left-to-right order, so
  // overlapping rectangles come out as they always have.
  bool sameSurface = source->pixels == pixels;
  if (!keyed) {
    // One block is possible only when the row spans both surfaces; otherwise the bytes between
    // rows belong to pixels outside the rectangle.
    if (!sameSurface && rowLength == static_cast<size_t>(width) && rowLength == static_cast<size_t>(source->width)) {
      std::memcpy(to, from, rowLength * static_cast<size_t>(copyHeight));
      return DD_OK;
    }
    for (int64_t row = 0; row < copyHeight; ++row) {
      // Not memcpy, because within one surface the source and target rows may overlap, as when a
      // row moves sideways by a few pixels.
      std::memmove(to, from, rowLength);
      from += source->width;
      to += width;
    }
    return DD_OK;
  }
  uint8_t key = static_cast<uint8_t>(source->colorKey);
  for (int64_t row = 0; row < copyHeight; ++row) {
    if (sameSurface) {
      // When pixels move right by one, each step reads what the step before has just written.
      // Loading sixteen at once would read the old values and change the result.
      CopyKeyedPixels(to, from, rowLength, key);
    } else {
      CopyKeyedRow(to, from, rowLength, key);
    }
    from += source->width;
    to += width;
  }
  return DD_OK;
}

// Shows the back buffer, then rotates the chain. Without a backend only the rotation takes place.
HRESULT IDirectDrawSurface4::Flip(IDirectDrawSurface4*, DWORD) {
  if (!isPrimary) return DDERR_INVALIDOBJECT;
  if (Backend* backend = PlatformBackend()) {
    HRESULT result = backend->Present(chain[1]->pixels, display.palette);
    // Leaving before the rotation keeps the picture in the back buffer, so the caller can try the
    // same flip again.
    if (result != DD_OK) return result;
  }
  // The back buffer goes to the screen, the second back buffer becomes the
  // one drawn to, and the old screen waits at the end of the chain.
  uint8_t* front = chain[0]->pixels;
  // Only the pixel pointers move, so surface pointers that callers hold stay valid. Blocks A, B, C
  // become B, C, A: the next drawing goes to C, not to the picture just shown, and three flips
  // restore the start. A pointer obtained from Lock before a flip no longer belongs to that
  // surface's current pixels.
  chain[0]->pixels = chain[1]->pixels;
  chain[1]->pixels = chain[2]->pixels;
  chain[2]->pixels = front;
  return DD_OK;
}

// The back buffer is handed out without a new reference, which matches Release leaving its count
// alone.
HRESULT IDirectDrawSurface4::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface4** attached) {
  if (caps == nullptr || attached == nullptr) return DDERR_INVALIDPARAMS;
  *attached = nullptr;
  if (FailStep("GetAttachedSurface")) return DDERR_NOTFOUND;
  if (!isPrimary || (caps->dwCaps & DDSCAPS_BACKBUFFER) == 0) return DDERR_NOTFOUND;
  *attached = chain[1];
  return DD_OK;
}

HRESULT IDirectDrawSurface4::SetPalette(IDirectDrawPalette* palette) {
  if (!isPrimary) return DDERR_INVALIDOBJECT;
  // The display keeps its colours when a palette is taken off.
  if (palette != nullptr) SetDisplayPalette(palette->entries);
  return DD_OK;
}

// A null key takes the colour key off. Only the low value is kept, so a key is one index and not a
// range.
HRESULT IDirectDrawSurface4::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  if ((flags & DDCKEY_SRCBLT) == 0) return DDERR_INVALIDPARAMS;
  hasColorKey = key != nullptr;
  colorKey = key != nullptr ? key->dwColorSpaceLowValue : 0;
  return DD_OK;
}

HRESULT IDirectDrawSurface4::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, void*) {
  if (desc == nullptr) return DDERR_INVALIDPARAMS;
  RECT area = rect != nullptr ? *rect : RECT{0, 0, width, height};
  if (!IsInside(area, width, height)) return DDERR_INVALIDRECT;
  DescribeSurface(this, desc);
  // Points at the area's top left pixel, while the pitch stays that of the whole surface: stepping
  // down a row adds the full width, not the area's.
  desc->lpSurface = pixels + static_cast<size_t>(area.top) * width + area.left;
  // A flag and not a count: a second Lock succeeds, and one Unlock ends both.
  locked = true;
  return DD_OK;
}

HRESULT IDirectDrawSurface4::Unlock(RECT*) {
  if (!locked) return DDERR_NOTLOCKED;
  locked = false;
  return DD_OK;
}

HRESULT IDirectDrawSurface4::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  if (desc == nullptr) return DDERR_INVALIDPARAMS;
  DescribeSurface(this, desc);
  return DD_OK;
}

// Memory surfaces are never lost.
HRESULT IDirectDrawSurface4::Restore() { return DD_OK; }

ULONG IDirectDrawSurface4::Release() {
  if (!isPrimary && chain[0] != nullptr) {
    // A back buffer belongs to the primary surface's chain and goes with it.
    LogPlatformRelease("Release back buffer\n");
    // The count is returned unchanged, so releasing a back buffer any number of times frees
    // nothing.
    return refCount;
  }
  if (isPrimary) {
    LogPlatformRelease("Release primary\n");
  } else {
    char line[48];
    std::snprintf(line, sizeof line, "Release surface %dx%d\n", width, height);
    LogPlatformRelease(line);
  }
  ULONG count = --refCount;
  if (count == 0) {
    // One for the whole chain, matching the single count added in CreateSurface.
    CountPlatformObject(-1);
    if (isPrimary) {
      // The display mode ends with the primary surface; the next one starts black.
      SetDisplayPalette(nullptr);
      // The back buffers go first, since the pointers to them are stored in this surface. Pointers
      // to them held by callers are dead from here on.
      FreeSurface(chain[2]);
      FreeSurface(chain[1]);
    }
    FreeSurface(this);
  }
  return count;
}
