// A backend that tests fill and inspect: what was presented, what the polls
// and the event queue give, which start-up step fails.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"

struct FakeBackend final : Backend {
  std::string failingStep;
  bool windowOpens = true;
  int windowsClosed = 0;

  HRESULT presentResult = DD_OK;
  std::vector<const uint8_t*> presentedPixels;
  std::vector<uint8_t> firstPixels;  // pixel (0, 0) of each present

  HRESULT pollResult = DI_OK;
  BYTE keys[256] = {};
  DIMOUSESTATE mouse{};

  std::deque<BackendEvent> events;        // taken by any NextEvent
  std::deque<BackendEvent> eventsOnWait;  // come only when the layer blocks
  int waits = 0;

  std::vector<std::string> messageBoxes;
  std::vector<MessageBoxIcon> messageBoxIcons;
  std::vector<std::string> titles;
  uint32_t ticks = 0;

  bool FailInit(const char* step) override { return failingStep == step; }
  bool OpenWindow(const char*) override { return windowOpens; }
  void CloseWindow() override { ++windowsClosed; }
  HRESULT Present(const uint8_t* pixels, const PALETTEENTRY*) override {
    if (presentResult != DD_OK) return presentResult;
    presentedPixels.push_back(pixels);
    firstPixels.push_back(pixels[0]);
    return DD_OK;
  }
  HRESULT PollKeyboard(BYTE state[256]) override {
    if (pollResult != DI_OK) {
      state[0] = 0x55;  // a failing device may scribble; the layer must not pass it on
      return pollResult;
    }
    std::memcpy(state, keys, sizeof keys);
    return DI_OK;
  }
  HRESULT PollMouse(DIMOUSESTATE* state) override {
    if (pollResult != DI_OK) {
      state->lX = 12345;
      return pollResult;
    }
    *state = mouse;
    return DI_OK;
  }
  bool NextEvent(BackendEvent* event, bool wait) override {
    if (wait) ++waits;
    std::deque<BackendEvent>& from = events.empty() && wait ? eventsOnWait : events;
    if (from.empty()) return false;
    *event = from.front();
    from.pop_front();
    return true;
  }
  void ShowMessageBox(const char* text, const char*, MessageBoxIcon icon) override {
    messageBoxes.push_back(text);
    messageBoxIcons.push_back(icon);
  }
  void SetTitle(const char* title) override { titles.push_back(title); }
  uint32_t Ticks() override { return ticks; }
};
