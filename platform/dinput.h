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

// Key codes the editor reads.
constexpr int DIK_ESCAPE = 0x01;
constexpr int DIK_LEFT = 0xCB;
constexpr int DIK_RIGHT = 0xCD;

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

HRESULT DirectInputCreateA(HINSTANCE instance, DWORD version, IDirectInputA** directInput, void* outer);
