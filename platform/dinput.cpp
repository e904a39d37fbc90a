// The keyboard and the mouse, polled through the backend.
#include "platform/dinput.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

// SetDataFormat checks the fourth field, 256 or 16, against the device's state size, which is also
// the byte count GetDeviceState copies.
const DIDATAFORMAT c_dfDIKeyboard = {24, 16, DIDF_RELAXIS, 256, 256};
const DIDATAFORMAT c_dfDIMouse = {24, 16, DIDF_RELAXIS, 16, 7};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace {

constexpr DWORD kKeyboardStateSize = 256;
constexpr DWORD kMouseStateSize = sizeof(DIMOUSESTATE);

// The start-up step names that fault injection knows, "keyboard.Acquire" etc.
bool FailDeviceStep(const IDirectInputDevice* device, const char* call) {
  Backend* backend = PlatformBackend();
  if (backend == nullptr) return false;
  char step[48];
  // The longest step, keyboard.SetCooperativeLevel, takes 29 bytes with its terminator; a longer
  // call name must still fit in the 48.
  std::strcpy(step, device->isMouse ? "mouse." : "keyboard.");
  std::strcat(step, call);
  return backend->FailInit(step);
}

// True when exactly one of the two flags is set: with first 1 and second 2, flags 5 pass, while 3
// (both) and 4 (neither) fail.
bool IsOneOf(DWORD flags, DWORD first, DWORD second) { return ((flags & first) != 0) != ((flags & second) != 0); }

}  // namespace

void NoteMouseCursor(LONG x, LONG y) {
  if (Backend* backend = PlatformBackend()) backend->NoteCursor(x, y);
}

HRESULT DirectInputCreateA(HINSTANCE, DWORD, IDirectInputA** directInput, void* outer) {
  if (directInput == nullptr || outer != nullptr) return DIERR_INVALIDPARAM;
  *directInput = nullptr;
  Backend* backend = PlatformBackend();
  if (backend != nullptr && backend->FailInit("DirectInputCreate")) return DIERR_GENERIC;
  // The caller owns this first reference; the Release that drops the last one also takes the
  // object off the platform's count.
  IDirectInputA* created = new (std::nothrow) IDirectInputA{1};
  if (created == nullptr) return DIERR_GENERIC;
  CountPlatformObject(1);
  *directInput = created;
  return DI_OK;
}

HRESULT IDirectInputA::CreateDevice(const GUID& guid, IDirectInputDevice** device, void* outer) {
  if (device == nullptr || outer != nullptr) return DIERR_INVALIDPARAM;
  *device = nullptr;
  bool isMouse = guid == GUID_SysMouse;
  if (!isMouse && !(guid == GUID_SysKeyboard)) return DIERR_INVALIDPARAM;
  Backend* backend = PlatformBackend();
  if (backend != nullptr && backend->FailInit(isMouse ? "mouse.CreateDevice" : "keyboard.CreateDevice")) {
    return DIERR_GENERIC;
  }
  // Starts with no format set and not acquired, so SetDataFormat and then Acquire must succeed
  // before GetDeviceState will poll.
  IDirectInputDevice* created = new (std::nothrow) IDirectInputDevice{isMouse, false, false, 1};
  if (created == nullptr) return DIERR_GENERIC;
  CountPlatformObject(1);
  *device = created;
  return DI_OK;
}

ULONG IDirectInputA::Release() {
  LogPlatformRelease("Release DirectInput\n");
  // Taken into a local, since refCount is gone once the object has deleted itself.
  ULONG count = --refCount;
  if (count == 0) {
    CountPlatformObject(-1);
    delete this;
  }
  return count;
}

// Checks the flags but keeps neither them nor the window: foreground with nonexclusive (6) passes,
// foreground alone (4) fails.
HRESULT IDirectInputDevice::SetCooperativeLevel(HWND, DWORD flags) {
  if (FailDeviceStep(this, "SetCooperativeLevel")) return DIERR_GENERIC;
  if (!IsOneOf(flags, DISCL_EXCLUSIVE, DISCL_NONEXCLUSIVE) || !IsOneOf(flags, DISCL_FOREGROUND, DISCL_BACKGROUND)) {
    return DIERR_INVALIDPARAM;
  }
  return DI_OK;
}

HRESULT IDirectInputDevice::SetDataFormat(const DIDATAFORMAT* format) {
  if (FailDeviceStep(this, "SetDataFormat")) return DIERR_GENERIC;
  // The format can't be set again while the device is acquired; Unacquire has to come first.
  if (format == nullptr || acquired) return DIERR_INVALIDPARAM;
  if (format->dwDataSize != (isMouse ? kMouseStateSize : kKeyboardStateSize)) return DIERR_INVALIDPARAM;
  formatSet = true;
  return DI_OK;
}

HRESULT IDirectInputDevice::Acquire() {
  if (FailDeviceStep(this, "Acquire")) return DIERR_GENERIC;
  if (!formatSet) return DIERR_INVALIDPARAM;
  acquired = true;
  return DI_OK;
}

HRESULT IDirectInputDevice::Unacquire() {
  LogPlatformRelease(isMouse ? "Unacquire mouse\n" : "Unacquire keyboard\n");
  // formatSet stays as it was, so Acquire alone is enough to resume polling.
  acquired = false;
  return DI_OK;
}

HRESULT IDirectInputDevice::GetDeviceState(DWORD size, void* data) {
  if (!acquired) return DIERR_NOTACQUIRED;
  // The copies below write a fixed 16 or 256 bytes, so size must match exactly; a larger buffer is
  // refused too.
  if (data == nullptr || size != (isMouse ? kMouseStateSize : kKeyboardStateSize)) return DIERR_INVALIDPARAM;
  Backend* backend = PlatformBackend();
  // Polled into a copy, so that a failed poll leaves the caller's record as it was.
  if (isMouse) {
    DIMOUSESTATE state{};
    // With no backend the zeroed state is delivered as a success: no motion and no buttons.
    HRESULT result = backend != nullptr ? backend->PollMouse(&state) : DI_OK;
    if (result == DI_OK) std::memcpy(data, &state, sizeof state);
    return result;
  }
  BYTE keys[kKeyboardStateSize] = {};
  // A backend's error goes back to the caller unchanged, and acquired stays true after it.
  HRESULT result = backend != nullptr ? backend->PollKeyboard(keys) : DI_OK;
  if (result == DI_OK) std::memcpy(data, keys, sizeof keys);
  return result;
}

ULONG IDirectInputDevice::Release() {
  LogPlatformRelease(isMouse ? "Release mouse\n" : "Release keyboard\n");
  ULONG count = --refCount;
  if (count == 0) {
    CountPlatformObject(-1);
    delete this;
  }
  return count;
}
