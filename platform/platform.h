// Process-wide set-up of the platform layer, and the bookkeeping that lets
// tests see which objects live and in which order they were released.
#pragma once

#include "platform/backend.h"

// Chooses the backend: the scripted one when QUILLMOOR_SCRIPT names a file,
// else SDL2. Returns 0, or the exit status to end with. It lives with the
// backends (quillmoor_backends), which only the editor links: the level
// tool and the benchmarks use the stand-ins without any.
int InitPlatform();
// Drops the backend, deleting it when the platform owns it.
void ShutdownPlatform();

// Installs a backend directly (tests); the platform does not own it.
void UsePlatformBackend(Backend* backend);
// Installs a backend that the platform owns from now on (InitPlatform).
void AdoptPlatformBackend(Backend* backend);
Backend* PlatformBackend();

// A frame that must change at a time of its own (a notice that ends) asks
// for it here: an idle editor's wait for input ends by this tick of
// GetTickCount at the latest. Nothing else but input, a close request or a
// change of the display ends that wait.
void WakeIdleWaitBy(uint32_t tick);

// Device objects (DirectDraw, surfaces, palettes, DirectInput, devices) alive.
int LivePlatformObjects();
// Every Release and Unacquire of a device object, one line each, in order.
const char* PlatformReleaseLog();
void ClearPlatformReleaseLog();

// For the layer's own files: count a device object made (+1) or freed (-1),
// and append one line to the release log.
void CountPlatformObject(int delta);
void LogPlatformRelease(const char* line);
