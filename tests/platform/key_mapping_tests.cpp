// The key mapping as scripts and SDL reach it: every key of the table by its
// name and by its scancode, the near misses of the names, and the codes the
// editor reads, which must not move whatever the table becomes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/dinput.h"
#include "platform/keys.h"
#include "platform/script/script.h"
#include "platform/sdl/scancodes.h"
#include "platform/win32.h"

namespace {

// Applies tolower or toupper to each character. The cast to unsigned char is needed because both
// are undefined for negative values other than EOF.
std::string WithCase(const char* name, int (*change)(int)) {
  std::string changed;
  for (const char* c = name; *c != '\0'; ++c) changed += static_cast<char>(change(static_cast<unsigned char>(*c)));
  return changed;
}

// What `keys NAME` holds down (0: the line is refused) and what `key NAME`
// posts (0: refused), in the name's own case, lower case and upper case.
void ExpectScriptCodes(const char* name, int state, int virtualKey) {
  for (const std::string& spelt : {std::string(name), WithCase(name, tolower), WithCase(name, toupper)}) {
    Script script;
    char error[256];
    std::string keys = "keys " + spelt;
    bool read = ParseScript(keys.data(), keys.size(), "play.txt", &script, error, sizeof error);
    EXPECT_EQ(read, state != 0) << keys << ": " << error;
    if (read) {
      const KeySet& set = script.keySets[0];
      for (int code = 0; code < 256; ++code) EXPECT_EQ(set.down[code], code == state ? 0x80 : 0) << keys;
    }
    std::string virtualName = "key " + spelt;
    read = ParseScript(virtualName.data(), virtualName.size(), "play.txt", &script, error, sizeof error);
    EXPECT_EQ(read, virtualKey != 0) << virtualName << ": " << error;
    if (read) {
      EXPECT_EQ(script.lines[0].first, virtualKey) << virtualName;
    }
  }
}

TEST(KeyMapping, EachKeyIsScriptedAsItsNamingSays) {
  for (const Key& key : kKeys) {
    SCOPED_TRACE(key.name);
    ExpectScriptCodes(key.name, (key.naming & kStateName) != 0 ? key.state : 0,
                      (key.naming & kVirtualName) != 0 ? key.virtualKey : 0);
  }
}

// The other names of virtual keys, the nought before F1 to F9 that has always
// been let through, and names that are close to a key's but no name of it.
TEST(KeyMapping, AliasesAndNearMisses) {
  struct Name {
    const char* name;
    int state;
    int virtualKey;
  };
  const Name names[] = {
      {"backspace", 0, 0x08}, {"enter", 0, 0x0D},  {"shift", 0, 0x10},  {"control", 0, 0x11}, {"pageup", 0, 0x21},
      {"pagedown", 0, 0x22},  {"F01", 0x3B, 0x70}, {"F09", 0x43, 0x78}, {"F13", 0, 0},        {"F0", 0, 0},
      {"F00", 0, 0},          {"F010", 0, 0},      {"F-1", 0, 0},       {"NUMPAD7", 0, 0},    {"LALT", 0, 0},
      {"ctrl", 0, 0},         {"ESC", 0, 0},
  };
  for (const Name& name : names) {
    SCOPED_TRACE(name.name);
    ExpectScriptCodes(name.name, name.state, name.virtualKey);
  }
}

// A key the editor reads, by the constants it reads it with: its script name
// and its scancode must keep giving those codes. The modifiers are no name of
// `key` (it has shift+ and ctrl+ for them).
struct ReadKey {
  const char* name;
  SDL_Scancode scancode;
  int state;
  WPARAM virtualKey;
  bool keyLine = true;
};

const ReadKey kReadKeys[] = {
    {"ESCAPE", SDL_SCANCODE_ESCAPE, DIK_ESCAPE, VK_ESCAPE},
    {"Y", SDL_SCANCODE_Y, DIK_Y, 'Y'},
    {"Z", SDL_SCANCODE_Z, DIK_Z, 'Z'},
    // Copy, cut, paste, fill and Ctrl+I, which no stand-in names.
    {"C", SDL_SCANCODE_C, 0x2E, 'C'},
    {"X", SDL_SCANCODE_X, 0x2D, 'X'},
    {"V", SDL_SCANCODE_V, 0x2F, 'V'},
    {"F", SDL_SCANCODE_F, 0x21, 'F'},
    {"I", SDL_SCANCODE_I, 0x17, 'I'},
    {"LCONTROL", SDL_SCANCODE_LCTRL, DIK_LCONTROL, VK_CONTROL, false},
    {"RCONTROL", SDL_SCANCODE_RCTRL, DIK_RCONTROL, VK_CONTROL, false},
    {"LSHIFT", SDL_SCANCODE_LSHIFT, DIK_LSHIFT, VK_SHIFT, false},
    {"RSHIFT", SDL_SCANCODE_RSHIFT, DIK_RSHIFT, VK_SHIFT, false},
    {"RETURN", SDL_SCANCODE_RETURN, 0x1C, VK_RETURN},
    {"F1", SDL_SCANCODE_F1, DIK_F1, VK_F1},
    {"F2", SDL_SCANCODE_F2, 0x3C, VK_F2},
    {"F12", SDL_SCANCODE_F12, DIK_F12, VK_F12},
    {"HOME", SDL_SCANCODE_HOME, DIK_HOME, VK_HOME},
    {"END", SDL_SCANCODE_END, DIK_END, VK_END},
    {"PRIOR", SDL_SCANCODE_PAGEUP, DIK_PRIOR, VK_PRIOR},
    {"NEXT", SDL_SCANCODE_PAGEDOWN, DIK_NEXT, VK_NEXT},
    {"LEFT", SDL_SCANCODE_LEFT, DIK_LEFT, VK_LEFT},
    {"RIGHT", SDL_SCANCODE_RIGHT, DIK_RIGHT, VK_RIGHT},
    {"INSERT", SDL_SCANCODE_INSERT, 0xD2, VK_INSERT},
    {"DELETE", SDL_SCANCODE_DELETE, 0xD3, VK_DELETE},
};

// The byte ReadKeys sets for scancode alone, -1 for none; more than one is a
// failure.
int StateOf(SDL_Scancode scancode) {
  Uint8 down[SDL_NUM_SCANCODES] = {};
  down[scancode] = 1;
  BYTE keys[256];
  ReadKeys(down, SDL_NUM_SCANCODES, keys);
  int state = -1;
  for (int code = 0; code < 256; ++code) {
    if (keys[code] == 0) continue;
    EXPECT_EQ(keys[code], 0x80) << scancode;
    EXPECT_EQ(state, -1) << "scancode " << scancode << " sets two bytes";
    state = code;
  }
  return state;
}

TEST(KeyMapping, CodesTheEditorReadsStay) {
  for (const ReadKey& key : kReadKeys) {
    SCOPED_TRACE(key.name);
    ExpectScriptCodes(key.name, key.state, key.keyLine ? static_cast<int>(key.virtualKey) : 0);
    EXPECT_EQ(StateOf(key.scancode), key.state);
    SDL_Keysym keysym{};
    keysym.scancode = key.scancode;
    WPARAM vk = 0;
    ASSERT_TRUE(KeyDownVirtualKey(keysym, &vk));
    EXPECT_EQ(vk, key.virtualKey);
  }
}

// Each scancode SDL can report is one key of the table or none, and every key
// of the table has one; a key-down message carries that key's virtual key,
// except for the system keys: F10, Alt and any key with Alt.
TEST(KeyMapping, EachScancodeIsOneKeyOfTheTable) {
  std::vector<int> scancodesOf(256, 0);
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const int state = StateOf(static_cast<SDL_Scancode>(scancode));
    const Key* key = nullptr;
    for (const Key& candidate : kKeys) {
      if (candidate.state == state) key = &candidate;
    }
    if (state >= 0) {
      ASSERT_NE(key, nullptr) << "scancode " << scancode << " sets " << state << ", which is no key";
      ++scancodesOf[state];
    }
    const bool system = scancode == SDL_SCANCODE_F10 || scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT;
    const int virtualKey = key != nullptr && !system ? key->virtualKey : 0;
    SDL_Keysym keysym{};
    keysym.scancode = static_cast<SDL_Scancode>(scancode);
    WPARAM vk = 0;
    EXPECT_EQ(KeyDownVirtualKey(keysym, &vk), virtualKey != 0) << scancode;
    if (virtualKey != 0) {
      EXPECT_EQ(vk, static_cast<WPARAM>(virtualKey)) << scancode;
    }
    keysym.mod = KMOD_LALT;
    EXPECT_FALSE(KeyDownVirtualKey(keysym, &vk)) << scancode << " with Alt";
  }
  for (const Key& key : kKeys) EXPECT_EQ(scancodesOf[key.state], 1) << key.name;
  // A letter is the layout's: Q's position gives A on a French keyboard.
  SDL_Keysym french{};
  french.scancode = SDL_SCANCODE_Q;
  french.sym = SDLK_a;
  WPARAM vk = 0;
  ASSERT_TRUE(KeyDownVirtualKey(french, &vk));
  EXPECT_EQ(vk, static_cast<WPARAM>('A'));
}

}  // namespace
