#include "platform/sdl/display_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/endings.h"

#if defined(QUILLMOOR_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#define QUILLMOOR_WATCH_X11 1
#endif

namespace {

#ifdef QUILLMOOR_WATCH_X11
// Xlib calls this when the connection breaks (server gone, forwarding
// dropped) and ends the process when it returns; the display-lost road
// saves first and never returns.
int OnXConnectionLost(Display*) { ReportDisplayLost(); }
#endif

}  // namespace

void WatchDisplayConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return;
#ifdef QUILLMOOR_WATCH_X11
  if (info.subsystem == SDL_SYSWM_X11) XSetIOErrorHandler(OnXConnectionLost);
#endif
}
