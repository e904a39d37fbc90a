// The keyboard and the mouse, set up once and polled into the editor state.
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
HRESULT PollKeyboard();
HRESULT PollMouse();
