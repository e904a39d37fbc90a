// The display: a 640 x 480 screen of 8-bit palette indices with a flipping
// chain of three surfaces, fixed-size off-screen surfaces, fills, copies with
// and without a source colour key, palettes and colour keys. All drawing works
// on memory; only a present hands the front surface to the backend.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);

extern const GUID IID_IDirectDraw4;

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082u);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x887602E6u);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
constexpr HRESULT DDERR_NOTFOUND = static_cast<HRESULT>(0x887600FFu);
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = static_cast<HRESULT>(0x887602E1u);
constexpr HRESULT DDERR_UNSUPPORTEDMODE = static_cast<HRESULT>(0x8876024Eu);

constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;

constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
constexpr DWORD DDSCAPS_FLIP = 0x00000010;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;

constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDBLT_WAIT = 0x01000000;
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x00000000;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x00000001;
constexpr DWORD DDBLTFAST_WAIT = 0x00000010;
constexpr DWORD DDFLIP_WAIT = 0x00000001;
constexpr DWORD DDPCAPS_8BIT = 0x00000004;
constexpr DWORD DDCKEY_SRCBLT = 0x00000008;
constexpr DWORD CLR_INVALID = 0xFFFFFFFFu;

// A present that keeps failing is given up after this many flips, so it
// returns within a bounded time; the next frame tries again.
constexpr int kFlipTryLimit = 60;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
};

// The description of a surface; dwSize is 124 as on the original platform.
struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  void* lpSurface;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
};
constexpr DWORD kSurfaceDescSize = 124;

// Fill and effects record; dwSize is 100 as on the original platform.
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwFillColor;
};
constexpr DWORD kBltFxSize = 100;

struct PlatformDC;
typedef PlatformDC* HDC;

struct IDirectDrawPalette {
  ULONG Release();

  PALETTEENTRY entries[256];
  ULONG refCount;
};

struct IDirectDrawSurface4 {
  // Colour fill (DDBLT_COLORFILL) of the destination rectangle, or of the
  // whole surface when it is null. Copies between surfaces are BltFast's job.
  HRESULT Blt(RECT* destRect, IDirectDrawSurface4* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx);
  // Copies sourceRect of source to (x, y). A rectangle that is not wholly
  // inside both surfaces copies nothing and returns DDERR_INVALIDRECT.
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface4* source, RECT* sourceRect, DWORD flags);
  HRESULT Flip(IDirectDrawSurface4* target, DWORD flags);
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface4** attached);
  HRESULT SetPalette(IDirectDrawPalette* palette);
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
  HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event);
  HRESULT Unlock(RECT* rect);
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc);
  HRESULT Restore();
  HRESULT GetDC(HDC* dc);
  HRESULT ReleaseDC(HDC dc);
  ULONG Release();

  int width;
  int height;
  uint8_t* pixels;  // width x height bytes, row after row
  bool hasColorKey;
  DWORD colorKey;
  bool hasKeyColour;  // see ReserveKeyColour
  COLORREF keyColour;
  bool isPrimary;
  bool locked;
  ULONG refCount;
  // The flipping chain: the primary surface and its two back buffers.
  // chain[0] is the primary, chain[1] the back buffer the editor draws to.
  IDirectDrawSurface4* chain[3];
  uint8_t* memory;  // owned block (each chain surface owns one)
};

struct IDirectDraw4 {
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD flags);
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** surface, void* outer);
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, void* outer);
  ULONG Release();

  ULONG refCount;
};

struct IDirectDraw {
  HRESULT QueryInterface(const GUID& iid, void** object);
  ULONG Release();

  ULONG refCount;
};

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** directDraw, void* outer);

// The palette that the display shows: the one attached to the primary
// surface, all black before any is attached. Colour conversions of bitmaps
// and key colours go through it.
const PALETTEENTRY* DisplayPalette();
// Makes the palette's entries the display palette without a primary surface
// to attach it to: a program that draws into memory alone converts its
// bitmaps and reads its colours through it just the same. Null makes it all
// black again, as releasing the primary surface does.
void UseMemoryPalette(const IDirectDrawPalette* palette);

// The one rule that turns a colour into a palette index: the nearest entry of
// the display palette by squared RGB distance, the lowest index on a tie.
BYTE NearestPaletteIndex(BYTE red, BYTE green, BYTE blue);
// The same rule with the entry `excluded` left out.
BYTE NearestPaletteIndexOtherThan(BYTE red, BYTE green, BYTE blue, BYTE excluded);

// Bitmap copies onto the surface from now on give the palette index nearest
// to `colour` (0x00BBGGRR) to that very colour only; every other colour takes
// its nearest other entry. A source key matched from the colour afterwards
// then leaves out exactly the pixels of that colour, not its neighbours.
void ReserveKeyColour(IDirectDrawSurface4* surface, COLORREF colour);
