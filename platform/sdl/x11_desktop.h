// What the SDL2 backend must ask the X server itself, because SDL does not
// say: whether a window manager is there that puts windows in full screen.
// Everything X11-specific of the backend lives here; on other systems the
// answers are those of a desktop that always honours full screen.
#pragma once

#include <SDL.h>

// Whether a request for full screen on this window will be carried out. On
// X11 that takes a running window manager that declares full-screen support;
// without one the window would keep its size while SDL draws for the whole
// display.
bool FullScreenHonoured(SDL_Window* window);
