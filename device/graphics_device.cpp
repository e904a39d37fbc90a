/*
 * Builds the DirectDraw objects that all drawing shares, in one of two shapes: a full-screen
 * flipping chain, or a lone off-screen back buffer with no primary surface. Whether primarySurface
 * is null later tells the two apart, both when a palette is attached and when the back buffer is
 * released. A setup that fails part way leaves what it has made in graphicsDevice, and
 * ReleaseDevices takes down whatever it finds there, along with the input devices.
 */
#include "device/graphics_device.h"

#include "device/input_devices.h"

GraphicsDevice graphicsDevice;

namespace {

HRESULT CreateDirectDraw(const char** failureText) {
  IDirectDraw* first = nullptr;
  HRESULT result = DirectDrawCreate(nullptr, &first, nullptr);
  if (result != DD_OK) {
    *failureText = "DirectDrawCreate FAILED";
    return result;
  }
  // The query takes a reference of its own, so the IDirectDraw4 object lives on after first is
  // released.
  result = first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&graphicsDevice.directDraw));
  // The first interface only serves the query; keeping it would leak it.
  first->Release();
  if (result != DD_OK) {
    graphicsDevice.directDraw = nullptr;
    *failureText = "QueryInterface FAILED";
    return result;
  }
  return DD_OK;
}

}  // namespace

HRESULT InitDisplay(HWND window, const char** failureText) {
  HRESULT result = CreateDirectDraw(failureText);
  if (result != DD_OK) return result;
  // DirectDraw creates a flipping primary surface only at the exclusive level, so this has to come
  // before CreateSurface.
  result = graphicsDevice.directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  if (result != DD_OK) {
    *failureText = "SetCooperativeLevel FAILED";
    return result;
  }
  result = graphicsDevice.directDraw->SetDisplayMode(kScreenWidth, kScreenHeight, 8, 0, 0);
  if (result != DD_OK) {
    *failureText = "SetDisplayMode FAILED";
    return result;
  }
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  // With the primary this makes a chain of three surfaces. No width or height is given, because a
  // primary surface takes the size of the display mode.
  desc.dwBackBufferCount = 2;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  result = graphicsDevice.directDraw->CreateSurface(&desc, &graphicsDevice.primarySurface, nullptr);
  if (result != DD_OK) {
    graphicsDevice.primarySurface = nullptr;
    *failureText = "CreateSurface FAILED";
    return result;
  }
  DDSCAPS2 caps = {DDSCAPS_BACKBUFFER, 0, 0, 0};
  // The back buffer came into being with the primary, so it is looked up and not created. A flip
  // exchanges the memory behind the surfaces, so this pointer stays the one to draw to in every
  // frame.
  result = graphicsDevice.primarySurface->GetAttachedSurface(&caps, &graphicsDevice.backBuffer);
  if (result != DD_OK) {
    graphicsDevice.backBuffer = nullptr;
    *failureText = "GetAttachedSurface FAILED";
    return result;
  }
  return DD_OK;
}

// Leaves primarySurface null, so PresentFrame, which uses it unchecked, must not follow this
// setup.
HRESULT InitMemoryDrawing(const char** failureText) {
  HRESULT result = CreateDirectDraw(failureText);
  if (result != DD_OK) return result;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = kScreenWidth;
  desc.dwHeight = kScreenHeight;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  result = graphicsDevice.directDraw->CreateSurface(&desc, &graphicsDevice.backBuffer, nullptr);
  if (result != DD_OK) {
    graphicsDevice.backBuffer = nullptr;
    *failureText = "CreateSurface FAILED";
    return result;
  }
  return DD_OK;
}

void AttachPalette(IDirectDrawPalette* palette) {
  if (graphicsDevice.primarySurface) {
    graphicsDevice.primarySurface->SetPalette(palette);
  } else if (palette) {
    UseMemoryPalette(palette);
  }
}

void PresentFrame() {
  // A flip that keeps failing (the display taken away) is given up after a
  // bounded number of tries; the next frame tries again.
  for (int attempt = 0; attempt < kFlipTryLimit; ++attempt) {
    // DDFLIP_WAIT already waits while the hardware is busy, so the retries are for other failures.
    // When they run out, the caller is not told.
    if (graphicsDevice.primarySurface->Flip(nullptr, DDFLIP_WAIT) == DD_OK) return;
  }
}

void ReleaseDevices() {
  // The DirectDraw object stands for the whole set: it is released last and then nulled, which is
  // what stops a second call here.
  if (!graphicsDevice.directDraw) return;
  if (graphicsDevice.primarySurface) {
    graphicsDevice.primarySurface->Release();
    graphicsDevice.primarySurface = nullptr;
    graphicsDevice.backBuffer = nullptr;  // part of the primary's chain
  }
  // After a display setup this is already null, so the chain's buffer is not released a second
  // time.
  if (graphicsDevice.backBuffer) {
    // Drawing into memory alone: the back buffer is a surface of its own,
    // and the colours end with it as they do with a display.
    graphicsDevice.backBuffer->Release();
    graphicsDevice.backBuffer = nullptr;
    UseMemoryPalette(nullptr);
  }
  // Taken by reference, so that the slot itself is nulled and not a copy of it.
  for (IDirectDrawSurface4*& sheet : graphicsDevice.tileSheets) {
    if (sheet) {
      sheet->Release();
      sheet = nullptr;
    }
  }
  if (graphicsDevice.editorImages) {
    graphicsDevice.editorImages->Release();
    graphicsDevice.editorImages = nullptr;
  }
  if (graphicsDevice.displayPalette) {
    graphicsDevice.displayPalette->Release();
    graphicsDevice.displayPalette = nullptr;
  }
  if (inputDevices.mouse) {
    inputDevices.mouse->Unacquire();
    inputDevices.mouse->Release();
    inputDevices.mouse = nullptr;
  }
  if (inputDevices.keyboard) {
    inputDevices.keyboard->Unacquire();
    inputDevices.keyboard->Release();
    inputDevices.keyboard = nullptr;
  }
  if (inputDevices.directInput) {
    inputDevices.directInput->Release();
    inputDevices.directInput = nullptr;
  }
  graphicsDevice.directDraw->Release();
  graphicsDevice.directDraw = nullptr;
}
