// The display palette from a bitmap's colour table, image surfaces loaded
// from bitmap files, and source colour keys matched from colours.
#pragma once

#include <string>

#include "platform/gdi.h"

// Why the last LoadBitmapPalette or LoadBitmapSurface failed, in words for a
// message after the file's name: "no such file", "not a BMP file (it is a PNG
// image)", ...; at most kBitmapProblemSize - 1 characters.
constexpr size_t kBitmapProblemSize = kImageProblemSize;
const char* LastBitmapProblem();
// Whether that problem is what the file holds (too many colours, not a BMP,
// damage), which a better file mends, rather than the file itself.
bool LastBitmapRefusedItsBytes();
// The file's name and LastBitmapProblem as a message reads them:
// "EX.BMP: it holds fewer bytes than its header claims", or for what is no
// file at all "EX.BMP is a FIFO, not a file".
std::string DescribeBitmapProblem(const std::string& name);

// Entry i of the palette used when a bitmap gives none: bits rrrgggbb.
PALETTEENTRY DefaultPaletteEntry(int index);

// The display palette a bitmap file gives, into `entries`. A file with a
// colour table (1, 4, 8 bits) gives the entries of that table, the rest
// staying default; one without (16, 24, 32 bits) gives its own distinct
// colours, pure red and black among them, ascending by (red, green, blue)
// from entry 0, the rest staying default. DD_OK, or E_FAIL for a file of more
// than 256 colours or one that is a FIFO or a device, with LastBitmapProblem
// saying so. A missing or damaged file gives the default.
HRESULT ReadBitmapPalette(const char* name, PALETTEENTRY (&entries)[256]);
// ReadBitmapPalette made into a palette object; null when it refuses the
// file (LastBitmapProblem is then not empty) or the palette can't be made.
IDirectDrawPalette* LoadBitmapPalette(IDirectDraw4* directDraw, const char* name);
// The bitmap file scaled to a new surface of width x height (nearest pixel;
// a file of another size is announced on standard error), or null with
// LastBitmapProblem saying why. Each colour takes the nearest palette entry,
// but only keyColour itself takes the entry nearest to keyColour: the source
// key later matched from keyColour leaves out that colour alone.
IDirectDrawSurface4* LoadBitmapSurface(const char* name, int width, int height, COLORREF keyColour);
HRESULT LoadBitmapIntoSurface(IDirectDrawSurface4* surface, const char* name);
HRESULT CopyBitmapToSurface(IDirectDrawSurface4* surface, HBITMAP bitmap, int x, int y, int dx, int dy);
DWORD MatchColor(IDirectDrawSurface4* surface, COLORREF color);
HRESULT SetSourceColorKey(IDirectDrawSurface4* surface, COLORREF color);
