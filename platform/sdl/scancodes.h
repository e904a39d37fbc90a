// The SDL half of the key mapping: which scancode each key of kKeys is, in a
// table keyed by the key's keyboard-state byte.
#pragma once

#include <SDL.h>

#include "platform/win32.h"

// Sets the byte of each key that SDL's keyboard state (count scancodes) has
// down to 0x80, and every other byte to 0.
void ReadKeys(const Uint8* state, int count, BYTE keys[256]);

// The virtual key of the key-down message for a key going down; false for
// keys that send none, among them the system keys: Alt, F10 and any key
// pressed with Alt.
bool KeyDownVirtualKey(const SDL_Keysym& key, WPARAM* vk);

// Whether the key going down is Alt+Enter (either Enter key), which the
// backend carries out itself: it switches between window and full screen.
// The editor's table of controls has its row, and a test ties the two.
bool TogglesFullScreen(const SDL_Keysym& key);
