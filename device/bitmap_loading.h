// The display palette from a bitmap's colour table, image surfaces loaded
// from bitmap files, and source colour keys matched from colours.
#pragma once

#include "platform/gdi.h"

// Entry i of the palette used when a bitmap gives none: bits rrrgggbb.
PALETTEENTRY DefaultPaletteEntry(int index);

IDirectDrawPalette* LoadBitmapPalette(IDirectDraw4* directDraw, const char* name);
IDirectDrawSurface4* LoadBitmapSurface(const char* name, int width, int height);
HRESULT LoadBitmapIntoSurface(IDirectDrawSurface4* surface, const char* name);
HRESULT CopyBitmapToSurface(IDirectDrawSurface4* surface, HBITMAP bitmap, int x, int y, int dx, int dy);
DWORD MatchColor(IDirectDrawSurface4* surface, COLORREF color);
HRESULT SetSourceColorKey(IDirectDrawSurface4* surface, COLORREF color);
