// The contract between the platform layer and what really shows the picture
// and reads the user: a window, an 8-bit frame with its palette, the key bytes
// and mouse state, window events, a message box, the clipboard's text and a
// clock. Two backends implement it: SDL2 (what users run) and the scripted
// headless one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dinput.h"

enum class BackendEventType { Key, Close, Activate };

// What a message box says with its icon: a failure, a warning, or news.
enum class MessageBoxIcon { Information, Warning, Error };

struct BackendEvent {
  BackendEventType type;
  WPARAM wParam;  // the virtual key, or the activation value
  // Key events: Shift and Ctrl as they were when the key went down, and
  // whether it is a key repeat of a key already down.
  bool shift = false;
  bool control = false;
  bool repeat = false;
};

struct Backend {
  virtual ~Backend() = default;
  // Fault injection for a start-up call ("window", "DirectDrawCreate", ...).
  virtual bool FailInit(const char* step) = 0;
  // Opens the window; on failure the reason is already on standard error.
  virtual bool OpenWindow(const char* title) = 0;
  virtual void CloseWindow() = 0;
  // Names the open window anew (its title bar, the task bar).
  virtual void SetTitle(const char*) {}
  // One flip: shows 640 x 480 palette indices through the palette.
  virtual HRESULT Present(const uint8_t* pixels, const PALETTEENTRY* palette) = 0;
  virtual HRESULT PollKeyboard(BYTE keys[256]) = 0;
  virtual HRESULT PollMouse(DIMOUSESTATE* state) = 0;
  // Where the program's own cursor stands, told before each mouse poll: a
  // backend whose pointer has a place of its own (a window the system
  // pointer moves across) reports the motion from there to the pointer.
  virtual void NoteCursor(LONG, LONG) {}
  // Takes the next window event; with wait, blocks until there is one.
  virtual bool NextEvent(BackendEvent* event, bool wait) = 0;
  virtual void ShowMessageBox(const char* text, const char* caption, MessageBoxIcon icon) = 0;
  virtual uint32_t Ticks() = 0;
  // An idle backend that waits for input ends its wait by this tick of
  // Ticks() at the latest, once (the earliest of several): the one wake it
  // makes that no input, close request or display change brings.
  virtual void WakeBy(uint32_t) {}
  // The system's clipboard, as text (UTF-8, ended by a zero byte): puts text
  // there in place of what it held; false when it can't.
  virtual bool SetClipboardText(const char*) { return false; }
  // Copies at most room bytes of the clipboard's text to text and returns
  // the length of the whole text, 0 when it holds none; a length over room
  // says the text was cut. Never waits long for a program that owns it.
  virtual size_t ReadClipboardText(char*, size_t) { return 0; }
};

Backend* CreateSdlBackend();
// Null and an exit status (2) when the script can't be read; the reason is
// then on standard error.
Backend* CreateScriptBackend(const char* scriptPath, int* exitStatus);
