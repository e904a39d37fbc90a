// A backend with no window and no user, whose start-up calls fail on request.
#pragma once

#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"

// Gives fixed answers except in FailInit, which returns true for the start-up step whose name
// equals failStep.
struct FakeBackend : Backend {
  // Only the pointer is kept: the text must outlive the FailInit calls, and strcmp needs it
  // non-null.
  const char* failStep = "";
  bool FailInit(const char* step) override { return std::strcmp(step, failStep) == 0; }
  bool OpenWindow(const char*) override { return true; }
  void CloseWindow() override {}
  HRESULT Present(const uint8_t*, const PALETTEENTRY*) override { return DD_OK; }
  // Succeeds without writing the buffer, so the caller's bytes stay as they were.
  HRESULT PollKeyboard(BYTE*) override { return DI_OK; }
  HRESULT PollMouse(DIMOUSESTATE*) override { return DI_OK; }
  bool NextEvent(BackendEvent*, bool) override { return false; }
  void ShowMessageBox(const char*, const char*, MessageBoxIcon) override {}
  // Time stands still, so a loop waiting for this count to advance would not end.
  uint32_t Ticks() override { return 0; }
};
