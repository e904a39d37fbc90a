// Keyboard and mouse, polled: 256 key bytes indexed by key code and a
// DIMOUSESTATE with the motion since the previous poll.
#pragma once

#include "platform/ddraw.h"

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;

constexpr DWORD DIRECTINPUT_VERSION = 0x0500;
constexpr DWORD DISCL_EXCLUSIVE = 0x00000001;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
constexpr DWORD DISCL_FOREGROUND = 0x00000004;
constexpr DWORD DISCL_BACKGROUND = 0x00000008;
constexpr DWORD DIDF_RELAXIS = 0x00000002;

// Key codes of the editor's controls. The arrows and Shift are read from the
// polls; the other keys come as key-down messages, by virtual key.
constexpr int DIK_ESCAPE = 0x01;
constexpr int DIK_Y = 0x15;
constexpr int DIK_LCONTROL = 0x1D;
constexpr int DIK_LSHIFT = 0x2A;
constexpr int DIK_Z = 0x2C;
constexpr int DIK_RSHIFT = 0x36;
constexpr int DIK_F1 = 0x3B;
constexpr int DIK_F12 = 0x58;
constexpr int DIK_RCONTROL = 0x9D;
constexpr int DIK_HOME = 0xC7;
constexpr int DIK_PRIOR = 0xC9;  // Page Up
constexpr int DIK_LEFT = 0xCB;
constexpr int DIK_RIGHT = 0xCD;
constexpr int DIK_END = 0xCF;
constexpr int DIK_NEXT = 0xD1;  // Page Down

// Wheel motion (lZ) of one notch; positive is away from the user.
constexpr LONG WHEEL_DELTA = 120;

struct DIMOUSESTATE {
  LONG lX;
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16);

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
};

extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;

struct IDirectInputDevice {
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT SetDataFormat(const DIDATAFORMAT* format);
  HRESULT Acquire();
  HRESULT Unacquire();
  // Copies the device's current state: 256 key bytes, or a DIMOUSESTATE.
  // A failed poll leaves the buffer as it was.
  HRESULT GetDeviceState(DWORD size, void* data);
  ULONG Release();

  bool isMouse;
  bool formatSet;
  bool acquired;
  ULONG refCount;
};

struct IDirectInputA {
  HRESULT CreateDevice(const GUID& guid, IDirectInputDevice** device, void* outer);
  ULONG Release();

  ULONG refCount;
};

// Tells the platform where the program's own cursor stands before the mouse
// is polled, so that motion can be reported from there to a pointer that has
// a place of its own (a system pointer over a window).
void NoteMouseCursor(LONG x, LONG y);

HRESULT DirectInputCreateA(HINSTANCE instance, DWORD version, IDirectInputA** directInput, void* outer);
