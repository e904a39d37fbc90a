// The one control the display backend carries out itself, Alt+Enter, against
// its row of the editor's table of controls: every key SDL can report, with
// every mix of Alt, Ctrl and Shift, switches between window and full screen
// in the backend exactly when the table says the key does.
#include <gtest/gtest.h>

#include "edit/controls.h"
#include "platform/sdl/scancodes.h"

namespace {

TEST(Controls, FullScreenKeyOfTheBackendIsTheTablesRow) {
  int toggles = 0;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    SDL_Keysym key{};
    key.scancode = static_cast<SDL_Scancode>(scancode);
    WPARAM vk = 0;
    // The key's virtual key as the key mapping has it (asked without Alt,
    // which makes every key the system's).
    bool mapped = KeyDownVirtualKey(key, &vk);
    for (int mix = 0; mix < 8; ++mix) {
      bool alt = (mix & 1) != 0, control = (mix & 2) != 0, shift = (mix & 4) != 0;
      key.mod = static_cast<Uint16>((alt ? KMOD_LALT : 0) | (control ? KMOD_LCTRL : 0) | (shift ? KMOD_LSHIFT : 0));
      KeyControl found = mapped ? FindKeyControl(vk, shift, control, alt, Where::Editor) : KeyControl{nullptr, nullptr};
      bool inTable = found.control != nullptr && found.control->action == Action::ToggleFullScreen;
      EXPECT_EQ(TogglesFullScreen(key), inTable)
          << "scancode " << scancode << (alt ? " Alt" : "") << (control ? " Ctrl" : "") << (shift ? " Shift" : "");
      toggles += inTable;
    }
  }
  // Both Enter keys, with Ctrl and Shift either way.
  EXPECT_EQ(toggles, 8);
}

}  // namespace
