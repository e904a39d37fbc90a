/*
 * Sets up DirectInput and reads the keyboard and the mouse as snapshots of their whole state, not
 * as queued events. InitInput takes both devices through the same steps and stops at the first
 * failure, leaving what it made in inputDevices for ReleaseDevices. The polls use those pointers
 * unchecked, so they need an InitInput that returned DI_OK.
 */
#include "device/input_devices.h"

InputDevices inputDevices;

namespace {

// Shared with other programs, and read while the window is in the background.
constexpr DWORD kCooperativeFlags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;

HRESULT InitDevice(const GUID& guid, const DIDATAFORMAT& format, HWND window, IDirectInputDevice** device,
                   const char* createText, const char** failureText) {
  HRESULT result = inputDevices.directInput->CreateDevice(guid, device, nullptr);
  if (result != DI_OK) {
    *device = nullptr;
    *failureText = createText;
    return result;
  }
  result = (*device)->SetCooperativeLevel(window, kCooperativeFlags);
  if (result != DI_OK) {
    *failureText = "Direct Input set cooperative level FAILED";
    return result;
  }
  // The format has to be set before Acquire, which DirectInput refuses for a device without one.
  result = (*device)->SetDataFormat(&format);
  if (result != DI_OK) {
    *failureText = "Direct Input set data format FAILED";
    return result;
  }
  result = (*device)->Acquire();
  if (result != DI_OK) {
    *failureText = "Direct Input aquire FAILED";
    return result;
  }
  return DI_OK;
}

}  // namespace

HRESULT InitInput(HINSTANCE instance, HWND window, const char** failureText) {
  HRESULT result = DirectInputCreateA(instance, DIRECTINPUT_VERSION, &inputDevices.directInput, nullptr);
  if (result != DI_OK) {
    inputDevices.directInput = nullptr;
    *failureText = "Direct Input init FAILED";
    return result;
  }
  result = InitDevice(GUID_SysKeyboard, c_dfDIKeyboard, window, &inputDevices.keyboard, "Direct keyboard init FAILED",
                      failureText);
  if (result != DI_OK) return result;
  return InitDevice(GUID_SysMouse, c_dfDIMouse, window, &inputDevices.mouse, "Direct mouse init FAILED", failureText);
}

// One byte a key, indexed by its DIK_ code, with the high bit set while the key is down.
HRESULT PollKeyboard(BYTE (&keys)[256]) { return inputDevices.keyboard->GetDeviceState(sizeof keys, keys); }

HRESULT PollMouse(LONG cursorX, LONG cursorY, DIMOUSESTATE* state) {
  NoteMouseCursor(cursorX, cursorY);
  // The axes are relative by default, so lX, lY and lZ hold the motion since the previous read,
  // and an extra poll uses up motion.
  return inputDevices.mouse->GetDeviceState(sizeof *state, state);
}
