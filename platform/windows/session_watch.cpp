#include "platform/sdl/session_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include "platform/endings.h"

namespace {

WNDPROC sdlWindowProc = nullptr;

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Agreeing costs nothing: the level is saved only when the session really
  // ends, so a logoff that another program cancels leaves the editor open.
  if (message == WM_QUERYENDSESSION) return TRUE;
  // The process may be ended as soon as this returns.
  if (message == WM_ENDSESSION && wParam != FALSE) {
    ReportSessionEnd();
    return 0;
  }
  return CallWindowProcW(sdlWindowProc, window, message, wParam, lParam);
}

}  // namespace

void WatchSessionEnd(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) return;
  HWND handle = info.info.win.window;
  auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(handle, GWLP_WNDPROC));
  if (current == SessionWindowProc) return;
  sdlWindowProc = current;
  SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SessionWindowProc));
}
