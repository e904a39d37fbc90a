// The exclusive 640 x 480 x 8 display with its flipping chain, the image
// surfaces and the palette, and the release of every device object.
#pragma once

#include "platform/ddraw.h"

constexpr int kTileSheetSlots = 4;

struct GraphicsDevice {
  IDirectDraw4* directDraw = nullptr;
  IDirectDrawSurface4* primarySurface = nullptr;
  IDirectDrawSurface4* backBuffer = nullptr;
  IDirectDrawSurface4* tileSheets[kTileSheetSlots] = {};
  IDirectDrawSurface4* editorImages = nullptr;
  IDirectDrawPalette* displayPalette = nullptr;
};

extern GraphicsDevice graphicsDevice;

// Sets the display up for the window. Returns DD_OK, or the failing call's
// result with *failureText naming the step ("SetDisplayMode FAILED", ...).
HRESULT InitDisplay(HWND window, const char** failureText);
// The objects a program needs to draw into memory alone, with no window and
// no display mode: the DirectDraw object and a 640 x 480 back buffer of its
// own, drawn to as the editor's is. DD_OK or as InitDisplay.
HRESULT InitMemoryDrawing(const char** failureText);
// The palette shown on the display, or without one (InitMemoryDrawing) the
// palette the colours are converted through.
void AttachPalette(IDirectDrawPalette* palette);
void PresentFrame();
// Releases every device object in a fixed order; a second call does nothing.
void ReleaseDevices();
