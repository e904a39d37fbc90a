// Tells the session-end road (platform/endings.h) when Windows ends the
// user's session: SDL has no event for it, so the window's own procedure is
// wrapped to see WM_ENDSESSION. Elsewhere it does nothing: a hang-up reaches
// the editor as a signal there.
#pragma once

struct SDL_Window;

void WatchSessionEnd(SDL_Window* window);
