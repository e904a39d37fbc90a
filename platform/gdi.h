// Bitmap files and the few drawing-context calls the loaders make: load a BMP
// file as a bitmap, stretch it onto a surface with colour conversion through
// the display palette, and set or read single pixels of a surface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddraw.h"

struct PlatformBitmap;
typedef PlatformBitmap* HBITMAP;
typedef void* HANDLE;
typedef int HFILE;
typedef PlatformHandle* HRSRC;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x00000010;
constexpr UINT LR_CREATEDIBSECTION = 0x00002000;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr HFILE HFILE_ERROR = -1;
constexpr int OF_READ = 0x00000000;
constexpr int OF_WRITE = 0x00000001;
constexpr int OF_READWRITE = 0x00000002;
#define RT_BITMAP MAKEINTRESOURCEA(2)

// Largest width or height accepted from a bitmap file; larger or absurd
// headers are refused before the decoder sees the file.
constexpr int kMaxBitmapSide = 4096;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

// Loads a bitmap: a resource of the module (none exist: null), or with
// LR_LOADFROMFILE the BMP file of that name. Null when it can't be had.
HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
// Why the last LoadImageA gave no bitmap, in words for a message: "no such
// file", "not a BMP file (it is a PNG image)", "it holds fewer bytes than its
// header claims", ...; empty after a success. At most kImageProblemSize - 1
// characters.
constexpr size_t kImageProblemSize = 88;
const char* LastImageLoadProblem();
// Whether the last LoadImageA refused what a file holds (not a BMP, a header
// it can't take, damage), not the file itself (missing, a FIFO, unreadable).
bool LastImageLoadRefusedItsBytes();
// What a file that is no BMP is, by its first bytes ("a PNG image", "a JPEG
// image", ...), so that a message can say so; null when they tell nothing.
const char* DescribeImageKind(const uint8_t* bytes, size_t size);
// The bitmap's pixels as red, green, blue and alpha bytes, top row first,
// into width x height x 4 bytes. A format without alpha, or one whose alpha
// is 0 everywhere (as tools write 32 bits that mean no alpha), gives 255.
BOOL ReadBitmapPixels(HBITMAP bitmap, BYTE* rgba);
BOOL DeleteObject(HGDIOBJ object);
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int GetObjectA(HANDLE object, int size, void* buffer);
BOOL StretchBlt(HDC dest, int destX, int destY, int destWidth, int destHeight, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Bitmap-to-handle helper so callers can pass a bitmap where an object goes.
inline HGDIOBJ ToGdiObject(HBITMAP bitmap) { return reinterpret_cast<HGDIOBJ>(bitmap); }

HRSRC FindResourceA(HMODULE module, const char* name, const char* type);

HFILE _lopen(const char* path, int mode);
UINT _lread(HFILE file, void* buffer, UINT count);
HFILE _lclose(HFILE file);

#define GetRValue(c) (static_cast<BYTE>((c)&0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#define RGB(r, g, b) (static_cast<COLORREF>((r) | ((g) << 8) | ((b) << 16)))
