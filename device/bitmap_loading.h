// The display palette from a bitmap's colour table, image surfaces loaded
// from bitmap files, and source colour keys matched from colours.
#pragma once

#include "platform/gdi.h"

// Why the last LoadBitmapPalette or LoadBitmapSurface failed, in words for a
// message after the file's name: "no such file", "not a BMP file (it is a PNG
// image)", ...; at most kBitmapProblemSize - 1 characters.
constexpr size_t kBitmapProblemSize = kImageProblemSize;
const char* LastBitmapProblem();

// Entry i of the palette used when a bitmap gives none: bits rrrgggbb.
PALETTEENTRY DefaultPaletteEntry(int index);

// The display palette a bitmap file gives, into `entries`. A file with a
// colour table (1, 4, 8 bits) gives that table over the default palette; one
// without (16, 24, 32 bits) gives its own distinct colours, pure red and
// black among them, ascending by (red, green, blue) from entry 0, the rest
// staying default. DD_OK, or E_FAIL for a file of more than 256 colours, with
// LastBitmapProblem saying so. A missing or damaged file gives the default.
HRESULT ReadBitmapPalette(const char* name, PALETTEENTRY (&entries)[256]);
// ReadBitmapPalette made into a palette object; null when it refuses the
// file (LastBitmapProblem is then not empty) or the palette can't be made.
IDirectDrawPalette* LoadBitmapPalette(IDirectDraw4* directDraw, const char* name);
// The bitmap file scaled to a new surface of width x height (nearest pixel;
// a file of another size is announced on standard error), or null with
// LastBitmapProblem saying why.
IDirectDrawSurface4* LoadBitmapSurface(const char* name, int width, int height);
HRESULT LoadBitmapIntoSurface(IDirectDrawSurface4* surface, const char* name);
HRESULT CopyBitmapToSurface(IDirectDrawSurface4* surface, HBITMAP bitmap, int x, int y, int dx, int dy);
DWORD MatchColor(IDirectDrawSurface4* surface, COLORREF color);
HRESULT SetSourceColorKey(IDirectDrawSurface4* surface, COLORREF color);
