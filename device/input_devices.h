// The keyboard and the mouse, set up once and polled into what the caller gives.
#pragma once

#include "platform/dinput.h"

struct InputDevices {
  IDirectInputA* directInput = nullptr;
  IDirectInputDevice* keyboard = nullptr;
  IDirectInputDevice* mouse = nullptr;
};

extern InputDevices inputDevices;

// Creates and acquires the keyboard, then the mouse. Returns DI_OK, or the
// failing call's result with *failureText naming the step.
HRESULT InitInput(HINSTANCE instance, HWND window, const char** failureText);
// Reads the key bytes into keys.
HRESULT PollKeyboard(BYTE (&keys)[256]);
// Tells the backend where the program's cursor stands, then reads the mouse
// into state.
HRESULT PollMouse(LONG cursorX, LONG cursorY, DIMOUSESTATE* state);
