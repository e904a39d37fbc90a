#include "platform/sdl/x11_desktop.h"

#if defined(QUILLMOOR_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool queryFailed = false;

int NoteQueryError(Display*, XErrorEvent*) {
  queryFailed = true;
  return 0;
}

// The window a property of type WINDOW on owner names, or None.
Window WindowProperty(Display* display, Window owner, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(display, owner, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    found = *reinterpret_cast<Window*>(data);
  }
  if (data != nullptr) XFree(data);
  return found;
}

bool RootSupports(Display* display, Window root, Atom wanted) {
  Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &remaining,
                         &data) == Success &&
      type == XA_ATOM && format == 32) {
    Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

bool FullScreenHonoured(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  Window root = DefaultRootWindow(display);
  // A running window manager names a window of its own on the root window,
  // and that window names itself; a stale name left by one that has ended
  // does not.
  // The manager's window may be gone: the error that reading it then gives is
  // caught here instead of ending the editor.
  XSync(display, False);
  queryFailed = false;
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(NoteQueryError);
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Window manager = WindowProperty(display, root, check);
  bool running = manager != None && WindowProperty(display, manager, check) == manager;
  bool honoured = running && RootSupports(display, root, XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  XSync(display, False);
  XSetErrorHandler(previous);
  return honoured && !queryFailed;
}

#else

bool FullScreenHonoured(SDL_Window*) { return true; }

#endif
