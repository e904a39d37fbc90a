// Notices a lost connection to the display server and takes the editor's
// "display lost" road (platform/endings.h) instead of the display
// library's own exit.
#pragma once

struct SDL_Window;

void WatchDisplayConnection(SDL_Window* window);
