// The backend users run: an SDL2 window showing the 640 x 480 picture scaled
// by a whole factor, the keyboard and mouse read from SDL's own state, SDL's
// events turned into window events, and SDL's clipboard.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/close_signals.h"
#include "platform/endings.h"
#include "platform/sdl/box_text.h"
#include "platform/sdl/button_presses.h"
#include "platform/sdl/close_wake.h"
#include "platform/sdl/display_watch.h"
#include "platform/sdl/frame_pacing.h"
#include "platform/sdl/present_conversion.h"
#include "platform/sdl/renderer_choice.h"
#include "platform/sdl/scancodes.h"
#include "platform/sdl/session_watch.h"
#include "platform/sdl/x11_desktop.h"

namespace {

constexpr int kWindowedScale = 2;
constexpr int kDefaultRefreshRate = 60;
constexpr int kMessageBoxSettleSteps = 20;  // of 10 ms
// The buttons of the polled state, in its order: left, right, middle, the first extra one.
constexpr int kPolledButtons = 4;
constexpr Uint8 kSdlButtons[kPolledButtons] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};

// Event types that become no window event. Switched off so that they never
// pile up in SDL's queue while the tile picker keeps the loop from taking
// events; the key and mouse state they feed is still kept by SDL. The wheel
// has no such state: its events stay on, and are counted as they come in.
// Mouse motion and buttons stay on too, because they end an idle editor's
// wait; they are dropped from the queue at each look at the display
// connection.
constexpr Uint32 kIgnoredEvents[] = {
    SDL_KEYUP,
    SDL_TEXTEDITING,
    SDL_TEXTINPUT,
    SDL_KEYMAPCHANGED,
    SDL_FINGERDOWN,
    SDL_FINGERUP,
    SDL_FINGERMOTION,
    SDL_DOLLARGESTURE,
    SDL_DOLLARRECORD,
    SDL_MULTIGESTURE,
    SDL_CLIPBOARDUPDATE,
    SDL_DROPFILE,
    SDL_DROPTEXT,
    SDL_DROPBEGIN,
    SDL_DROPCOMPLETE,
    SDL_AUDIODEVICEADDED,
    SDL_AUDIODEVICEREMOVED,
    SDL_SENSORUPDATE,
    SDL_JOYAXISMOTION,
    SDL_JOYBALLMOTION,
    SDL_JOYHATMOTION,
    SDL_JOYBUTTONDOWN,
    SDL_JOYBUTTONUP,
    SDL_JOYDEVICEADDED,
    SDL_JOYDEVICEREMOVED,
    SDL_CONTROLLERAXISMOTION,
    SDL_CONTROLLERBUTTONDOWN,
    SDL_CONTROLLERBUTTONUP,
    SDL_CONTROLLERDEVICEADDED,
    SDL_CONTROLLERDEVICEREMOVED,
    SDL_CONTROLLERDEVICEREMAPPED,
    SDL_CONTROLLERTOUCHPADDOWN,
    SDL_CONTROLLERTOUCHPADMOTION,
    SDL_CONTROLLERTOUCHPADUP,
    SDL_CONTROLLERSENSORUPDATE,
    SDL_LOCALECHANGED,
};

// Whether the comma-separated list in SDL_VIDEODRIVER names the driver.
bool VideoDriverRequested(const char* driver) {
  const char* list = SDL_getenv("SDL_VIDEODRIVER");
  if (list == nullptr) return false;
  size_t length = std::strlen(driver);
  const char* p = list;
  while (*p != '\0') {
    const char* end = std::strchr(p, ',');
    size_t itemLength = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (itemLength == length && SDL_strncasecmp(p, driver, length) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

// QUILLMOOR_FRAME_STATS=1: a line of frame counts on standard error when the
// window closes, for tests of the idle wait.
bool FrameStatsRequested() {
  const char* value = SDL_getenv("QUILLMOOR_FRAME_STATS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool WindowedRequested() {
  const char* value = SDL_getenv("QUILLMOOR_WINDOWED");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

enum class WindowMode {
  Windowed,
  FullScreen,       // the system's own full screen
  CoveringDisplay,  // a borderless window at the display's bounds, where no window manager gives full screen
};

struct SdlBackend final : Backend {
  ~SdlBackend() override {
    CloseWindow();
    if (videoStarted) {
      StopCloseWake();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }

  bool FailInit(const char*) override { return false; }

  bool OpenWindow(const char* title) override {
    if (window != nullptr) return true;
    // Before SDL's video starts: the choice may check the GL driver in a
    // process of its own, which runs while the editor loads its files.
    if (!videoStarted) BeginPicturePathChoice();
    if (!StartVideo(title)) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * kWindowedScale,
                              kScreenHeight * kWindowedScale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return FailWindow(title, SDL_GetError());
    WatchDisplayConnection(window);
    WatchSessionEnd(window);
    SDL_SetWindowMinimumSize(window, kScreenWidth, kScreenHeight);
    mode = WindowMode::Windowed;
    fullScreenAfterBox = false;
    grabAfterBox = false;
    haveFrame = false;
    repaintPending = true;
    SDL_AddEventWatch(WatchEvent, this);
    SDL_StopTextInput();
    for (Uint32 type : kIgnoredEvents) SDL_EventState(type, SDL_IGNORE);
    pacer = FramePacer{};
    stats = FrameStats{};
    // The rest when the window is first used: the choice of the path and
    // what it needs, full screen, showing the window.
    opening = true;
    return true;
  }

  void CloseWindow() override {
    // A check of the GL driver that nobody waits for any more.
    AbandonPicturePathChoice();
    opening = false;
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) {
      SDL_DelEventWatch(WatchEvent, this);
      SDL_SetRelativeMouseMode(SDL_FALSE);
      SDL_DestroyWindow(window);
      if (FrameStatsRequested()) {
        std::fprintf(stderr,
                     "Quillmoor: frames: %lu presented, %lu shown, %lu idle waits in %.2f s, %lu ended by the mouse, "
                     "%lu of those drawn in the next frame, %lu returns from waits\n",
                     stats.presents, stats.shown, stats.idleWaits, static_cast<double>(stats.idleNanoseconds) / 1e9,
                     stats.mouseWakes, stats.mouseWakesDrawn, stats.waitReturns);
      }
    }
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
  }

  HRESULT Present(const uint8_t* pixels, const PALETTEENTRY* palette) override {
    if (window == nullptr) return DDERR_SURFACELOST;
    FinishOpening();
    if (fullScreenAfterBox || grabAfterBox) RestoreAfterBox();
    // What the window shows already is neither converted nor sent again.
    bool samePalette = haveFrame && std::memcmp(palette, lastPalette, sizeof lastPalette) == 0;
    bool whole = repaintPending || !samePalette;
    int changed = whole ? 0 : FindChangedRects(lastFrame, pixels, changedRects);
    bool shown = whole || changed > 0;
    ++stats.presents;
    ++presentCount;
    if (mouseWakePending) {
      mouseWakePending = false;
      if (shown) ++stats.mouseWakesDrawn;
    }
    if (shown) {
      ++stats.shown;
      std::memcpy(lastFrame, pixels, sizeof lastFrame);
      std::memcpy(lastPalette, palette, sizeof lastPalette);
      haveFrame = true;
      if (!ShowFrame(whole ? 0 : changed)) return DDERR_SURFACELOST;
      // The start's end, as the desktop benchmark times it.
      if (stats.shown == 1 && FrameStatsRequested()) std::fprintf(stderr, "Quillmoor: first frame shown\n");
    }
    // Nothing to show, nothing held that acts every frame and nothing the
    // next polls still owe the editor (a tap's release, a wheel's turn):
    // after this refresh, the next frame would be the same until the user
    // does something.
    bool idle = !shown && !InputHeld() && !ButtonChangeDue(&presses) && wheelMotion == 0;
    PaceFrame(&pacer, RefreshInterval());
    if (idle) WaitForInput();
    pumpedSincePresent = false;
    return DD_OK;
  }

  HRESULT PollKeyboard(BYTE keys[256]) override {
    if (window == nullptr) return DIERR_NOTACQUIRED;
    FinishOpening();
    PumpOncePerFrame();
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    ReadKeys(state, count, keys);
    return DI_OK;
  }

  HRESULT PollMouse(DIMOUSESTATE* state) override {
    if (window == nullptr) return DIERR_NOTACQUIRED;
    FinishOpening();
    // The first frame after a box reads the mouse as it will be shown.
    if (fullScreenAfterBox || grabAfterBox) RestoreAfterBox();
    PumpOncePerFrame();
    int dx = 0;
    int dy = 0;
    Uint32 buttons = 0;
    if (relativeMouse) {
      buttons = SDL_GetRelativeMouseState(&dx, &dy);
    } else {
      buttons = FollowPointer(&dx, &dy);
    }
    // The click that gave the window the focus, held as long as it lasts.
    if (swallowButtons && buttons == 0) swallowButtons = false;
    if (swallowButtons) buttons = 0;
    state->lX = dx;
    state->lY = dy;
    state->lZ = wheelMotion;
    wheelMotion = 0;
    // With the presses and releases since the last poll: a tap between two
    // polls is still a click.
    uint32_t down = 0;
    for (int i = 0; i < kPolledButtons; ++i) {
      if ((buttons & SDL_BUTTON(kSdlButtons[i])) != 0) down |= uint32_t{1} << i;
    }
    uint32_t before = presses.reported;
    down = PollButtons(&presses, down);
    for (int i = 0; i < kPolledButtons; ++i) state->rgbButtons[i] = (down >> i & 1) != 0 ? 0x80 : 0;
    // The desktop tests learn here that the editor has seen a tap go down and
    // up before they move on.
    if (down != before && FrameStatsRequested()) std::fprintf(stderr, "Quillmoor: poll: buttons %#x\n", down);
    return DI_OK;
  }

  bool NextEvent(BackendEvent* event, bool wait) override {
    if (!videoStarted) return false;
    if (window != nullptr) FinishOpening();
    for (;;) {
      SDL_Event sdlEvent;
      SDL_PumpEvents();
      pumpedSincePresent = true;
      int taken = SDL_PeepEvents(&sdlEvent, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
      if (taken <= 0) {
        // Exposed or resized while no frames run (the editor is inactive):
        // the window shows its last picture again by itself.
        if (repaintPending && haveFrame) ShowFrame(0);
        if (!wait || OutsideCloseRequested()) return false;
        // Until an event comes: a close request from outside brings one.
        int got = SDL_WaitEvent(&sdlEvent);
        NoteWaitReturn();
        if (got == 0) continue;
      }
      if (TranslateEvent(sdlEvent, event)) return true;
    }
  }

  void SetTitle(const char* title) override {
    if (window != nullptr) SDL_SetWindowTitle(window, title);
  }

  void ShowMessageBox(const char* text, const char* caption, MessageBoxIcon icon) override {
    // Asked to close: nobody waits to read it (it is on standard error).
    if (OutsideCloseRequested()) return;
    if (window != nullptr) {
      FinishOpening();
      // Out of full screen and with the pointer free, so the box is seen and
      // can be dismissed.
      bool wasFullScreen = mode != WindowMode::Windowed;
      // Put back at the next frame; a box that ends the editor (a refused
      // start, a failed save) has none after it, so its window closes with
      // no flash of full screen.
      fullScreenAfterBox = fullScreenAfterBox || wasFullScreen;
      grabAfterBox = grabAfterBox || relativeMouse;
      LeaveFullScreen();
      SDL_SetRelativeMouseMode(SDL_FALSE);
      relativeMouse = false;
      ShowSystemPointer(true);
      // The box's own loop takes no events for this window: give the window
      // manager a moment to resize it, and show the picture at its new size
      // behind the box. Before the first frame that picture is all black, so
      // a start-up box never stands over what the screen held there before
      // (where nothing composites, a window shows that until it is drawn).
      for (int i = 0; wasFullScreen && i < kMessageBoxSettleSteps; ++i) {
        SDL_Delay(10);
        SDL_PumpEvents();
        if (repaintPending) ShowFrame(0);
      }
      if (!haveFrame && repaintPending) ShowFrame(0);
    }
    Uint32 flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
    // SDL shows it from a process of its own, which must neither outlive the
    // editor nor keep a close request waiting.
    BeginBoxInOwnProcess();
    SDL_ShowSimpleMessageBox(flags, caption, WrapBoxText(text, kBoxLineLength).c_str(), window);
    EndBoxInOwnProcess();
  }

  uint32_t Ticks() override { return SDL_GetTicks(); }

  void WakeBy(uint32_t tick) override {
    // The earlier of two deadlines.
    if (!wakeDeadlineSet || static_cast<int32_t>(tick - wakeDeadline) < 0) wakeDeadline = tick;
    wakeDeadlineSet = true;
  }

  // SDL's clipboard is the system's: on X11 and Wayland the text is served
  // from this process while it runs (SDL answers other programs' requests
  // as it takes the display's events in); on Windows the system keeps it.
  bool SetClipboardText(const char* text) override { return videoStarted && SDL_SetClipboardText(text) == 0; }

  // SDL hands the whole text over in memory of its own, let go at once; on
  // X11 it waits at most a second for the program that owns it.
  size_t ReadClipboardText(char* text, size_t room) override {
    if (!videoStarted) return 0;
    char* held = SDL_GetClipboardText();
    if (held == nullptr) return 0;
    size_t length = std::strlen(held);
    std::memcpy(text, held, length < room ? length : room);
    SDL_free(held);
    return length;
  }

  void NoteCursor(LONG x, LONG y) override {
    cursorX = x;
    cursorY = y;
    haveCursor = true;
  }

 private:
  // Ends the opening at the first use of the window: a frame, a poll, a
  // box or a look for events, after the editor has loaded its files.
  void FinishOpening() {
    if (!opening) return;
    opening = false;
    path = FinishPicturePathChoice();
    if (FrameStatsRequested()) {
      const char* checked = CheckedGlRenderer();
      if (checked != nullptr) std::fprintf(stderr, "Quillmoor: GL check: \"%s\"\n", checked);
    }
    // Without an accelerated renderer the direct way still shows the picture.
    if (path == PicturePath::Accelerated && !CreateRenderer()) path = PicturePath::Surface;
    if (path == PicturePath::Surface) {
      // SDL would otherwise put the window's pixels through a renderer of
      // its own, which is the software GL on machines without a GPU.
      SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    }
    if (!WindowedRequested()) EnterFullScreen();
    SDL_ShowWindow(window);
    ChooseMouseMode(false);
  }

  // The polls of one frame read the state of one look at the display
  // connection: each look costs calls into the X library and the kernel.
  void PumpOncePerFrame() {
    if (pumpedSincePresent) return;
    SDL_PumpEvents();
    DropMouseEvents();
    pumpedSincePresent = true;
  }

  // Mouse events only end waits: the polls read SDL's mouse state.
  static void DropMouseEvents() { SDL_FlushEvents(SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP); }

  // Whether a key or button is down, which acts in every frame it is held.
  static bool InputHeld() {
    if (SDL_GetMouseState(nullptr, nullptr) != 0) return true;
    int count = 0;
    BYTE keys[256];
    ReadKeys(SDL_GetKeyboardState(&count), count, keys);
    return std::memchr(keys, 0x80, sizeof keys) != nullptr;
  }

  // Waits for input, a close request, an expose or a display change, or
  // until the deadline the editor set (WakeBy), and for nothing else: not
  // at all while events wait that nobody takes (the tile picker takes
  // none).
  void WaitForInput() {
    DropMouseEvents();
    if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    if (OutsideCloseRequested()) return;
    int timeout = IdleWaitMilliseconds(wakeDeadlineSet, wakeDeadline, SDL_GetTicks());
    if (timeout == 0) {
      wakeDeadlineSet = false;
      return;
    }
    uint64_t start = PacingClockNow();
    ++stats.idleWaits;
    int got = timeout < 0 ? SDL_WaitEvent(nullptr) : SDL_WaitEventTimeout(nullptr, timeout);
    // The deadline stays until it has come by the tick count (the next
    // wait's look), so that a wait cut a tick short does not lose it.
    NoteWaitReturn(got == 0 && timeout > 0);
    if (got != 0 && SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP) > 0) {
      ++stats.mouseWakes;
      mouseWakePending = true;
    }
    stats.idleNanoseconds += PacingClockNow() - start;
  }

  // Every return from a wait, which an idle editor makes only when
  // something happened, or at the deadline it set itself.
  void NoteWaitReturn(bool atDeadline = false) {
    ++stats.waitReturns;
    if (FrameStatsRequested()) {
      std::fprintf(stderr, atDeadline ? "Quillmoor: wait returned at its deadline\n" : "Quillmoor: wait returned\n");
    }
  }

  // Full screen reads the mouse's own motion, with the pointer held by the
  // window as on the original exclusive display. A window lets the system
  // pointer go anywhere and puts the cursor where it is over the picture;
  // warpToCursor first puts the pointer where the cursor stands.
  void ChooseMouseMode(bool warpToCursor) {
    if (mode != WindowMode::Windowed) {
      relativeMouse = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
      SDL_GetRelativeMouseState(nullptr, nullptr);  // motion from before is not the editor's
    } else {
      SDL_SetRelativeMouseMode(SDL_FALSE);
      relativeMouse = false;
    }
    warpPending = !relativeMouse && warpToCursor;
    pointerShown = -1;
  }

  // The motion from the editor's cursor to the system pointer's place on the
  // picture, and the buttons, which count only over the picture. Outside the
  // window the cursor stays where it was; over the black around the picture
  // it goes to the nearest edge.
  Uint32 FollowPointer(int* dx, int* dy) {
    int x = 0;
    int y = 0;
    Uint32 buttons = SDL_GetMouseState(&x, &y);
    if (warpPending) {
      warpPending = false;
      if (haveCursor) {
        PutPointerOnCursor();
        ShowSystemPointer(false);
        return 0;  // the pointer's new place is known from the next look on
      }
    }
    // SDL keeps the last place inside the window once the pointer has left
    // it; a window that captured the mouse for a held button sees places
    // outside it.
    WindowPlacement place = PlaceInWindow();
    if (SDL_GetMouseFocus() != window || !haveCursor || x < 0 || y < 0 || x >= place.windowWidth ||
        y >= place.windowHeight) {
      ShowSystemPointer(true);
      return 0;
    }
    int px = 0;
    int py = 0;
    WindowToPicture(place, x, y, &px, &py);
    bool overPicture = OnPicture(px, py);
    ShowSystemPointer(!overPicture);
    *dx = (px < 0 ? 0 : px >= kScreenWidth ? kScreenWidth - 1 : px) - cursorX;
    *dy = (py < 0 ? 0 : py >= kScreenHeight ? kScreenHeight - 1 : py) - cursorY;
    return overPicture ? buttons : 0;
  }

  void ShowSystemPointer(bool shown) {
    int wanted = shown ? SDL_ENABLE : SDL_DISABLE;
    if (pointerShown == wanted) return;
    SDL_ShowCursor(wanted);
    pointerShown = wanted;
  }

  // Puts the system pointer on the middle of the cursor's picture pixel.
  void PutPointerOnCursor() {
    WindowPlacement place = PlaceInWindow();
    if (place.windowWidth <= 0 || place.windowHeight <= 0 || place.drawnWidth <= 0 || place.drawnHeight <= 0) return;
    const PicturePlacement& picture = place.picture;
    int64_t x = picture.x + (int64_t{2} * cursorX + 1) * picture.width / (2 * kScreenWidth);
    int64_t y = picture.y + (int64_t{2} * cursorY + 1) * picture.height / (2 * kScreenHeight);
    SDL_WarpMouseInWindow(window, static_cast<int>(x * place.windowWidth / place.drawnWidth),
                          static_cast<int>(y * place.windowHeight / place.drawnHeight));
  }

  bool StartVideo(const char* title) {
    if (videoStarted) return true;
    // The application turns signals into close requests itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifndef _WIN32
    // A held button must not grab the pointer: a drag may leave the window,
    // and X keeps sending the window its events until the button is let go.
    // Windows sends the letting go outside the window only to a window that
    // captured the mouse, which SDL does there while a button is held.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return FailWindow(title, SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) driver = "";
    // SDL falls back to these when there is no display; the editor would run
    // unseen, so only take them when asked for.
    if ((std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !VideoDriverRequested(driver)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      char reason[160];
      std::snprintf(reason, sizeof reason, "no display found (SDL would fall back to its \"%s\" video driver)", driver);
      return FailWindow(title, reason);
    }
    videoStarted = true;
    StartCloseWake();
    return true;
  }

  bool FailWindow(const char* title, const char* reason) {
    std::fprintf(stderr, "Quillmoor: can't open the window \"%s\": %s\n", title, reason);
    CloseWindow();
    return false;
  }

  bool CreateRenderer() {
    int driver = AcceleratedRenderDriver();
    if (driver < 0) return false;
    renderer = SDL_CreateRenderer(window, driver, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, driver, SDL_RENDERER_ACCELERATED);
    if (renderer == nullptr) return false;
    if (CreateTexture()) return true;
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    return false;
  }

  bool CreateTexture() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
    return texture != nullptr;
  }

  // Everything that can spoil or move what the window shows. Seen as SDL
  // takes the event in, so that it counts also while the tile picker runs
  // and no window events are read.
  static int WatchEvent(void* backend, SDL_Event* event) {
    auto* self = static_cast<SdlBackend*>(backend);
    bool spoils = false;
    if (event->type == SDL_MOUSEBUTTONDOWN) self->NotePress(event->button);
    if (event->type == SDL_MOUSEBUTTONUP) self->NoteRelease(event->button);
    if (event->type == SDL_WINDOWEVENT) {
      switch (event->window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          self->focused = true;
          self->focusGainedAt = self->presentCount;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          self->focused = false;
          // A tap not yet polled is not the editor's once it has lost the focus.
          ForgetButtonChanges(&self->presses);
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          spoils = true;
          break;
        default:
          break;
      }
    } else if (event->type == SDL_DISPLAYEVENT || event->type == SDL_RENDER_TARGETS_RESET ||
               event->type == SDL_RENDER_DEVICE_RESET) {
      spoils = true;
    }
    if (spoils) self->repaintPending = true;
    if (event->type == SDL_MOUSEWHEEL) {
      // Positive away from the user, as the polled wheel axis counts.
      int notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
      self->wheelMotion += notches * WHEEL_DELTA;
    }
    return 0;
  }

  // A press while the window has no focus, or in the frame the focus came
  // or the next, is the click that gave the focus: it never paints, however
  // short. Any other counts for the next poll, in a window only over the
  // picture, as the buttons do.
  void NotePress(const SDL_MouseButtonEvent& press) {
    if (!focused || presentCount - focusGainedAt <= 1) swallowButtons = true;
    int button = PolledButton(press.button);
    if (!swallowButtons && button >= 0 && (relativeMouse || OverPicture(press.x, press.y))) {
      NoteButtonPress(&presses, button);
    }
    // A window manager under load may pass the click that gave the focus on
    // only frames after the focus came (or SDL may drop it, when it comes at
    // once): the desktop tests learn which here and at the release.
    if (FrameStatsRequested()) {
      std::fprintf(stderr, "Quillmoor: press: %s, %lu frames after the focus came\n",
                   focused ? "focused" : "not focused", presentCount - focusGainedAt);
    }
  }

  void NoteRelease(const SDL_MouseButtonEvent& release) {
    int button = PolledButton(release.button);
    if (button >= 0) NoteButtonRelease(&presses, button);
    if (FrameStatsRequested()) std::fprintf(stderr, "Quillmoor: release\n");
  }

  // The index in the polled state of an SDL button, or -1.
  static int PolledButton(Uint8 sdlButton) {
    for (int i = 0; i < kPolledButtons; ++i) {
      if (kSdlButtons[i] == sdlButton) return i;
    }
    return -1;
  }

  static bool OnPicture(int px, int py) { return px >= 0 && px < kScreenWidth && py >= 0 && py < kScreenHeight; }

  // Whether a point of the window lies on the picture.
  bool OverPicture(int x, int y) {
    int px = 0;
    int py = 0;
    WindowToPicture(PlaceInWindow(), x, y, &px, &py);
    return OnPicture(px, py);
  }

  // Shows the last frame: the changed rectangles only, or whole (changed 0)
  // with the black around it. False when the window can't take it now.
  bool ShowFrame(int changed) {
    bool shown = path == PicturePath::Accelerated ? ShowThroughRenderer() : ShowOnSurface(changed);
    if (shown && changed == 0) repaintPending = repaintAgain;
    if (!shown) repaintPending = true;
    repaintAgain = false;
    return shown;
  }

  bool ShowOnSurface(int changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    PicturePlacement place = PlacePicture(surface->w, surface->h);
    PixelTarget target{static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h,
                       surface->format->BytesPerPixel};
    bool whole = changed == 0 || place.scale == 0;
    if (whole) {
      for (int i = 0; i < 256; ++i) {
        windowColours[i] =
            SDL_MapRGB(surface->format, lastPalette[i].peRed, lastPalette[i].peGreen, lastPalette[i].peBlue);
      }
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      ConvertScaled(lastFrame, windowColours, target, place, {0, 0, kScreenWidth, kScreenHeight});
    } else {
      for (int i = 0; i < changed; ++i) {
        ScreenRect done = ConvertScaled(lastFrame, windowColours, target, place, changedRects[i]);
        updateRects[i] = SDL_Rect{done.x, done.y, done.width, done.height};
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    drawableWidth = surface->w;
    drawableHeight = surface->h;
    int result = whole ? SDL_UpdateWindowSurface(window) : SDL_UpdateWindowSurfaceRects(window, updateRects, changed);
    return result == 0;
  }

  bool ShowThroughRenderer() {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
    ConvertScreenToArgb(lastFrame, lastPalette, pixels, pitch);
    SDL_UnlockTexture(texture);
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return false;
    // A GL driver may take a new drawable size only from the frame after
    // the one that ran into it, so that frame follows at once.
    repaintAgain = width != drawableWidth || height != drawableHeight;
    PicturePlacement placement = PlacePicture(width, height);
    drawableWidth = width;
    drawableHeight = height;
    SDL_Rect where{placement.x, placement.y, placement.width, placement.height};
    // The renderer follows only the size changes that come as events, not
    // the ones the backend makes itself.
    SDL_RenderSetViewport(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &where);
    SDL_RenderPresent(renderer);
    return true;
  }

  // Where the picture goes in the window at its present size, which the
  // frame being made is shown at, also when the last one was shown smaller.
  struct WindowPlacement {
    int windowWidth;
    int windowHeight;
    int drawnWidth;  // in pixels, which differ from window units on high-density displays
    int drawnHeight;
    PicturePlacement picture;
  };

  WindowPlacement PlaceInWindow() {
    WindowPlacement place{};
    SDL_GetWindowSize(window, &place.windowWidth, &place.windowHeight);
    if (renderer == nullptr || SDL_GetRendererOutputSize(renderer, &place.drawnWidth, &place.drawnHeight) != 0) {
      SDL_GetWindowSizeInPixels(window, &place.drawnWidth, &place.drawnHeight);
    }
    place.picture = PlacePicture(place.drawnWidth, place.drawnHeight);
    return place;
  }

  // The pointer's place in the window, in pixels of the picture.
  static void WindowToPicture(const WindowPlacement& place, int x, int y, int* pictureX, int* pictureY) {
    int px = place.windowWidth > 0 ? static_cast<int>(int64_t{x} * place.drawnWidth / place.windowWidth) : x;
    int py = place.windowHeight > 0 ? static_cast<int>(int64_t{y} * place.drawnHeight / place.windowHeight) : y;
    DrawableToPicture(place.picture, px, py, pictureX, pictureY);
  }

  bool TranslateEvent(const SDL_Event& sdlEvent, BackendEvent* event) {
    switch (sdlEvent.type) {
      case SDL_QUIT:
        *event = {BackendEventType::Close, 0};
        return true;
      case SDL_DISPLAYEVENT:
        FollowDisplay();
        return false;
      case SDL_RENDER_DEVICE_RESET:
        // The device's textures are gone with it.
        if (renderer != nullptr && !CreateTexture()) path = PicturePath::Surface;
        return false;
      case SDL_WINDOWEVENT:
        switch (sdlEvent.window.event) {
          // Shown as well as focused: without a window manager no focus
          // event may come, and showing the window is what starts frames.
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            *event = {BackendEventType::Activate, 1};
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            *event = {BackendEventType::Activate, 0};
            return true;
          case SDL_WINDOWEVENT_CLOSE:
            *event = {BackendEventType::Close, 0};
            return true;
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            FollowDisplay();
            return false;
          default:
            return false;
        }
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = sdlEvent.key.keysym;
        if (TogglesFullScreen(key)) {
          if (sdlEvent.key.repeat == 0) ToggleFullScreen();
          return false;
        }
        WPARAM vk = 0;
        if (!KeyDownVirtualKey(key, &vk)) return false;
        *event = {BackendEventType::Key, vk};
        event->shift = (key.mod & KMOD_SHIFT) != 0;
        event->control = (key.mod & KMOD_CTRL) != 0;
        event->repeat = sdlEvent.key.repeat != 0;
        return true;
      }
      default:
        return false;
    }
  }

  void ToggleFullScreen() {
    if (window == nullptr) return;
    fullScreenAfterBox = false;  // the user's own choice now
    if (mode == WindowMode::Windowed) {
      EnterFullScreen();
      ChooseMouseMode(false);
    } else {
      LeaveFullScreen();
      // The pointer was held and hidden: it comes back where the cursor is.
      ChooseMouseMode(true);
    }
  }

  void EnterFullScreen() {
    if (FullScreenHonoured(window)) {
      if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
      mode = WindowMode::FullScreen;
    } else {
      SDL_SetWindowBordered(window, SDL_FALSE);
      mode = WindowMode::CoveringDisplay;
      CoverDisplay();
    }
    repaintPending = true;
  }

  void LeaveFullScreen() {
    if (mode == WindowMode::FullScreen) {
      if (SDL_SetWindowFullscreen(window, 0) != 0) return;
    } else if (mode == WindowMode::CoveringDisplay) {
      SDL_SetWindowBordered(window, SDL_TRUE);
    } else {
      return;
    }
    mode = WindowMode::Windowed;
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) display = 0;
    SDL_SetWindowSize(window, kScreenWidth * kWindowedScale, kScreenHeight * kWindowedScale);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    repaintPending = true;
  }

  // After a message box: full screen and the captured pointer as before it.
  void RestoreAfterBox() {
    if (fullScreenAfterBox && mode == WindowMode::Windowed) EnterFullScreen();
    if (fullScreenAfterBox || grabAfterBox) ChooseMouseMode(false);  // motion during the box is not the editor's
    fullScreenAfterBox = false;
    grabAfterBox = false;
  }

  // The borderless window takes the bounds of the display it is on.
  void CoverDisplay() {
    int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) display = 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    if (x == bounds.x && y == bounds.y && width == bounds.w && height == bounds.h) return;
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    repaintPending = true;
  }

  // A display that changed its size, or a move to another display.
  void FollowDisplay() {
    if (window != nullptr && mode == WindowMode::CoveringDisplay) CoverDisplay();
    repaintPending = true;
  }

  uint64_t RefreshInterval() {
    SDL_DisplayMode displayMode;
    int rate = kDefaultRefreshRate;
    int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &displayMode) == 0 && displayMode.refresh_rate > 0) {
      rate = displayMode.refresh_rate;
    }
    return 1000000000u / static_cast<uint64_t>(rate);
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  PicturePath path = PicturePath::Surface;
  WindowMode mode = WindowMode::Windowed;
  bool videoStarted = false;
  bool opening = false;  // the window is made but not yet shown: FinishOpening
  bool relativeMouse = false;
  bool fullScreenAfterBox = false;
  bool grabAfterBox = false;
  LONG wheelMotion = 0;  // since the last mouse poll
  bool warpPending = false;
  int pointerShown = -1;  // SDL_ENABLE or SDL_DISABLE once set
  bool haveCursor = false;
  LONG cursorX = 0;
  LONG cursorY = 0;
  bool focused = true;
  bool swallowButtons = false;
  ButtonPresses presses{};
  unsigned long presentCount = 0;
  unsigned long focusGainedAt = 0;
  FramePacer pacer{};
  bool pumpedSincePresent = false;

  // What QUILLMOOR_FRAME_STATS reports.
  struct FrameStats {
    unsigned long presents;
    unsigned long shown;
    unsigned long idleWaits;
    uint64_t idleNanoseconds;
    unsigned long waitReturns;  // of every wait, NextEvent's too
    unsigned long mouseWakes;
    unsigned long mouseWakesDrawn;  // of those, the frame after the wait showed a change
  };
  FrameStats stats{};
  bool mouseWakePending = false;
  // The deadline WakeBy set, in ticks, while one is set.
  bool wakeDeadlineSet = false;
  uint32_t wakeDeadline = 0;

  // The frame the window shows, kept to compare the next one with and to
  // show again when the window is exposed.
  uint8_t lastFrame[kScreenWidth * kScreenHeight] = {};
  PALETTEENTRY lastPalette[256] = {};
  bool haveFrame = false;
  bool repaintPending = true;
  bool repaintAgain = false;
  ScreenRect changedRects[kMaxChangedRects] = {};
  SDL_Rect updateRects[kMaxChangedRects] = {};
  uint32_t windowColours[256] = {};
  int drawableWidth = 0;
  int drawableHeight = 0;
};

}  // namespace

Backend* CreateSdlBackend() { return new SdlBackend(); }
