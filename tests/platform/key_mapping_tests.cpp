// Every key name the scripts take and every scancode SDL reports, with the
// codes each stands for, so that a change to the key mapping can't move a key
// unnoticed.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/script/script.h"
#include "platform/sdl/scancodes.h"

namespace {

// The keyboard-state code `keys NAME` holds down and the virtual key `key NAME`
// posts; 0 where that command doesn't take the name. A nought before the
// number of F1 to F9 has always been let through; the last rows are keys
// without a script name and near misses.
struct ScriptKey {
  // Written in the table in one case; the test derives the lower-case and upper-case spellings.
  const char* name;
  // An index into the 256-byte keyboard state. 0 also means that `keys NAME` has to be refused.
  int state;
  // 0 means that `key NAME` has to be refused, even where `keys` takes the name, as with MINUS.
  int virtualKey;
};

// The codes are plain numbers and not DIK_ or VK_ names, so a wrong constant would show up as
// well. Letters and digits have their ASCII code as virtual key: Q is 0x51. Right-hand and arrow
// keys have the high bit set in their state code: RCONTROL is 0x1D + 0x80 = 0x9D. Names such as
// "backspace" and "pageup" exist for `key` only. "F01" counts as F1, but "F010" is not F10.
constexpr ScriptKey kScriptKeys[] = {
    {"ESCAPE", 0x01, 0x1B}, {"1", 0x02, 0x31},      {"2", 0x03, 0x32},      {"3", 0x04, 0x33},
    {"4", 0x05, 0x34},      {"5", 0x06, 0x35},      {"6", 0x07, 0x36},      {"7", 0x08, 0x37},
    {"8", 0x09, 0x38},      {"9", 0x0A, 0x39},      {"0", 0x0B, 0x30},      {"MINUS", 0x0C, 0},
    {"EQUALS", 0x0D, 0},    {"BACK", 0x0E, 0x08},   {"TAB", 0x0F, 0x09},    {"Q", 0x10, 0x51},
    {"W", 0x11, 0x57},      {"E", 0x12, 0x45},      {"R", 0x13, 0x52},      {"T", 0x14, 0x54},
    {"Y", 0x15, 0x59},      {"U", 0x16, 0x55},      {"I", 0x17, 0x49},      {"O", 0x18, 0x4F},
    {"P", 0x19, 0x50},      {"LBRACKET", 0x1A, 0},  {"RBRACKET", 0x1B, 0},  {"RETURN", 0x1C, 0x0D},
    {"LCONTROL", 0x1D, 0},  {"A", 0x1E, 0x41},      {"S", 0x1F, 0x53},      {"D", 0x20, 0x44},
    {"F", 0x21, 0x46},      {"G", 0x22, 0x47},      {"H", 0x23, 0x48},      {"J", 0x24, 0x4A},
    {"K", 0x25, 0x4B},      {"L", 0x26, 0x4C},      {"SEMICOLON", 0x27, 0}, {"APOSTROPHE", 0x28, 0},
    {"GRAVE", 0x29, 0},     {"LSHIFT", 0x2A, 0},    {"BACKSLASH", 0x2B, 0}, {"Z", 0x2C, 0x5A},
    {"X", 0x2D, 0x58},      {"C", 0x2E, 0x43},      {"V", 0x2F, 0x56},      {"B", 0x30, 0x42},
    {"N", 0x31, 0x4E},      {"M", 0x32, 0x4D},      {"COMMA", 0x33, 0},     {"PERIOD", 0x34, 0},
    {"SLASH", 0x35, 0},     {"RSHIFT", 0x36, 0},    {"MULTIPLY", 0x37, 0},  {"LMENU", 0x38, 0},
    {"SPACE", 0x39, 0x20},  {"CAPITAL", 0x3A, 0},   {"F1", 0x3B, 0x70},     {"F2", 0x3C, 0x71},
    {"F3", 0x3D, 0x72},     {"F4", 0x3E, 0x73},     {"F5", 0x3F, 0x74},     {"F6", 0x40, 0x75},
    {"F7", 0x41, 0x76},     {"F8", 0x42, 0x77},     {"F9", 0x43, 0x78},     {"F10", 0x44, 0x79},
    {"F11", 0x57, 0x7A},    {"F12", 0x58, 0x7B},    {"RCONTROL", 0x9D, 0},  {"RMENU", 0xB8, 0},
    {"HOME", 0xC7, 0x24},   {"UP", 0xC8, 0x26},     {"PRIOR", 0xC9, 0x21},  {"LEFT", 0xCB, 0x25},
    {"RIGHT", 0xCD, 0x27},  {"END", 0xCF, 0x23},    {"DOWN", 0xD0, 0x28},   {"NEXT", 0xD1, 0x22},
    {"INSERT", 0xD2, 0x2D}, {"DELETE", 0xD3, 0x2E}, {"backspace", 0, 0x08}, {"enter", 0, 0x0D},
    {"shift", 0, 0x10},     {"control", 0, 0x11},   {"pageup", 0, 0x21},    {"pagedown", 0, 0x22},
    {"F01", 0x3B, 0x70},    {"F09", 0x43, 0x78},    {"F13", 0, 0},          {"F0", 0, 0},
    {"F00", 0, 0},          {"F010", 0, 0},         {"F-1", 0, 0},          {"NUMPAD7", 0, 0},
    {"LALT", 0, 0},         {"ctrl", 0, 0},
};

// Applies tolower or toupper to each character. The cast to unsigned char is needed because both
// are undefined for negative values other than EOF.
std::string WithCase(const char* name, int (*change)(int)) {
  std::string changed;
  for (const char* c = name; *c != '\0'; ++c) changed += static_cast<char>(change(static_cast<unsigned char>(*c)));
  return changed;
}

TEST(KeyMapping, ScriptNamesKeepTheirCodesInAnyCase) {
  for (const ScriptKey& key : kScriptKeys) {
    // A name that is already all upper case is tried twice, which does no harm. Rows with two
    // zeros must be refused in each spelling by both commands.
    for (const std::string& name : {std::string(key.name), WithCase(key.name, tolower), WithCase(key.name, toupper)}) {
      Script script;
      char error[256];
      std::string keys = "keys " + name;
      bool read = ParseScript(keys.data(), keys.size(), "play.txt", &script, error, sizeof error);
      // Checks refusals too: a name that `keys` newly accepts fails here just as one it no longer
      // knows.
      EXPECT_EQ(read, key.state != 0) << keys << ": " << error;
      if (read) {
        const KeySet& set = script.keySets[0];
        // The whole set is compared, so a name that holds down a second key is caught as well as
        // one that holds the wrong key.
        for (int code = 0; code < 256; ++code) EXPECT_EQ(set.down[code], code == key.state ? 0x80 : 0) << keys;
      }
      std::string virtualKey = "key " + name;
      // The same Script is filled again, so lines[0] has to come from this text and not from the
      // `keys` line parsed before.
      read = ParseScript(virtualKey.data(), virtualKey.size(), "play.txt", &script, error, sizeof error);
      EXPECT_EQ(read, key.virtualKey != 0) << virtualKey << ": " << error;
      if (read) {
        EXPECT_EQ(script.lines[0].first, key.virtualKey) << virtualKey;
      }
    }
  }
}

// The keyboard-state code of each scancode SDL's keyboard state has, and the
// virtual key its key-down message carries with no modifier held (0: none).
struct SdlKey {
  // A scancode without a row in the table is expected to give neither a state code nor a virtual
  // key.
  SDL_Scancode scancode;
  // Differs for left and right keys: LSHIFT is 0x2A and RSHIFT 0x36, while both carry virtual key
  // 0x10. The two Enter keys likewise share 0x0D.
  int state;
  // Alt and F10 have 0 here because Windows reports them with system key messages and not with an
  // ordinary key-down. A script's `key F10` still posts 0x79.
  int virtualKey;
};

// clang-format off
constexpr SdlKey kSdlKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B}, {SDL_SCANCODE_1, 0x02, 0x31}, {SDL_SCANCODE_2, 0x03, 0x32},
    {SDL_SCANCODE_3, 0x04, 0x33}, {SDL_SCANCODE_4, 0x05, 0x34}, {SDL_SCANCODE_5, 0x06, 0x35},
    {SDL_SCANCODE_6, 0x07, 0x36}, {SDL_SCANCODE_7, 0x08, 0x37}, {SDL_SCANCODE_8, 0x09, 0x38},
    {SDL_SCANCODE_9, 0x0A, 0x39}, {SDL_SCANCODE_0, 0x0B, 0x30}, {SDL_SCANCODE_MINUS, 0x0C, 0xBD},
    {SDL_SCANCODE_EQUALS, 0x0D, 0xBB}, {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08}, {SDL_SCANCODE_TAB, 0x0F, 0x09},
    {SDL_SCANCODE_Q, 0x10, 0x51}, {SDL_SCANCODE_W, 0x11, 0x57}, {SDL_SCANCODE_E, 0x12, 0x45},
    {SDL_SCANCODE_R, 0x13, 0x52}, {SDL_SCANCODE_T, 0x14, 0x54}, {SDL_SCANCODE_Y, 0x15, 0x59},
    {SDL_SCANCODE_U, 0x16, 0x55}, {SDL_SCANCODE_I, 0x17, 0x49}, {SDL_SCANCODE_O, 0x18, 0x4F},
    {SDL_SCANCODE_P, 0x19, 0x50}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0xDD},
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D}, {SDL_SCANCODE_LCTRL, 0x1D, 0x11}, {SDL_SCANCODE_A, 0x1E, 0x41},
    {SDL_SCANCODE_S, 0x1F, 0x53}, {SDL_SCANCODE_D, 0x20, 0x44}, {SDL_SCANCODE_F, 0x21, 0x46},
    {SDL_SCANCODE_G, 0x22, 0x47}, {SDL_SCANCODE_H, 0x23, 0x48}, {SDL_SCANCODE_J, 0x24, 0x4A},
    {SDL_SCANCODE_K, 0x25, 0x4B}, {SDL_SCANCODE_L, 0x26, 0x4C}, {SDL_SCANCODE_SEMICOLON, 0x27, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0xDE}, {SDL_SCANCODE_GRAVE, 0x29, 0xC0}, {SDL_SCANCODE_LSHIFT, 0x2A, 0x10},
    {SDL_SCANCODE_BACKSLASH, 0x2B, 0xDC}, {SDL_SCANCODE_Z, 0x2C, 0x5A}, {SDL_SCANCODE_X, 0x2D, 0x58},
    {SDL_SCANCODE_C, 0x2E, 0x43}, {SDL_SCANCODE_V, 0x2F, 0x56}, {SDL_SCANCODE_B, 0x30, 0x42},
    {SDL_SCANCODE_N, 0x31, 0x4E}, {SDL_SCANCODE_M, 0x32, 0x4D}, {SDL_SCANCODE_COMMA, 0x33, 0xBC},
    {SDL_SCANCODE_PERIOD, 0x34, 0xBE}, {SDL_SCANCODE_SLASH, 0x35, 0xBF}, {SDL_SCANCODE_RSHIFT, 0x36, 0x10},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x6A}, {SDL_SCANCODE_LALT, 0x38, 0}, {SDL_SCANCODE_SPACE, 0x39, 0x20},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0x14}, {SDL_SCANCODE_F1, 0x3B, 0x70}, {SDL_SCANCODE_F2, 0x3C, 0x71},
    {SDL_SCANCODE_F3, 0x3D, 0x72}, {SDL_SCANCODE_F4, 0x3E, 0x73}, {SDL_SCANCODE_F5, 0x3F, 0x74},
    {SDL_SCANCODE_F6, 0x40, 0x75}, {SDL_SCANCODE_F7, 0x41, 0x76}, {SDL_SCANCODE_F8, 0x42, 0x77},
    {SDL_SCANCODE_F9, 0x43, 0x78}, {SDL_SCANCODE_F10, 0x44, 0}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x91}, {SDL_SCANCODE_KP_7, 0x47, 0x67}, {SDL_SCANCODE_KP_8, 0x48, 0x68},
    {SDL_SCANCODE_KP_9, 0x49, 0x69}, {SDL_SCANCODE_KP_MINUS, 0x4A, 0x6D}, {SDL_SCANCODE_KP_4, 0x4B, 0x64},
    {SDL_SCANCODE_KP_5, 0x4C, 0x65}, {SDL_SCANCODE_KP_6, 0x4D, 0x66}, {SDL_SCANCODE_KP_PLUS, 0x4E, 0x6B},
    {SDL_SCANCODE_KP_1, 0x4F, 0x61}, {SDL_SCANCODE_KP_2, 0x50, 0x62}, {SDL_SCANCODE_KP_3, 0x51, 0x63},
    {SDL_SCANCODE_KP_0, 0x52, 0x60}, {SDL_SCANCODE_KP_PERIOD, 0x53, 0x6E}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, 0xE2},
    {SDL_SCANCODE_F11, 0x57, 0x7A}, {SDL_SCANCODE_F12, 0x58, 0x7B}, {SDL_SCANCODE_F13, 0x64, 0x7C},
    {SDL_SCANCODE_F14, 0x65, 0x7D}, {SDL_SCANCODE_F15, 0x66, 0x7E}, {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0}, {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0}, {SDL_SCANCODE_KP_EQUALS, 0x8D, 0},
    {SDL_SCANCODE_AUDIOPREV, 0x90, 0}, {SDL_SCANCODE_AUDIONEXT, 0x99, 0}, {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D},
    {SDL_SCANCODE_RCTRL, 0x9D, 0x11}, {SDL_SCANCODE_MUTE, 0xA0, 0}, {SDL_SCANCODE_CALCULATOR, 0xA1, 0},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2, 0}, {SDL_SCANCODE_AUDIOSTOP, 0xA4, 0}, {SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0},
    {SDL_SCANCODE_VOLUMEUP, 0xB0, 0}, {SDL_SCANCODE_AC_HOME, 0xB2, 0}, {SDL_SCANCODE_KP_COMMA, 0xB3, 0},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x6F}, {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C}, {SDL_SCANCODE_RALT, 0xB8, 0},
    {SDL_SCANCODE_PAUSE, 0xC5, 0x13}, {SDL_SCANCODE_HOME, 0xC7, 0x24}, {SDL_SCANCODE_UP, 0xC8, 0x26},
    {SDL_SCANCODE_PAGEUP, 0xC9, 0x21}, {SDL_SCANCODE_LEFT, 0xCB, 0x25}, {SDL_SCANCODE_RIGHT, 0xCD, 0x27},
    {SDL_SCANCODE_END, 0xCF, 0x23}, {SDL_SCANCODE_DOWN, 0xD0, 0x28}, {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22},
    {SDL_SCANCODE_INSERT, 0xD2, 0x2D}, {SDL_SCANCODE_DELETE, 0xD3, 0x2E}, {SDL_SCANCODE_LGUI, 0xDB, 0x5B},
    {SDL_SCANCODE_RGUI, 0xDC, 0x5C}, {SDL_SCANCODE_APPLICATION, 0xDD, 0x5D}, {SDL_SCANCODE_POWER, 0xDE, 0},
    {SDL_SCANCODE_SLEEP, 0xDF, 0}, {SDL_SCANCODE_AC_SEARCH, 0xE5, 0}, {SDL_SCANCODE_AC_BOOKMARKS, 0xE6, 0},
    {SDL_SCANCODE_AC_REFRESH, 0xE7, 0}, {SDL_SCANCODE_AC_STOP, 0xE8, 0}, {SDL_SCANCODE_AC_FORWARD, 0xE9, 0},
    {SDL_SCANCODE_AC_BACK, 0xEA, 0}, {SDL_SCANCODE_COMPUTER, 0xEB, 0}, {SDL_SCANCODE_MAIL, 0xEC, 0},
    {SDL_SCANCODE_MEDIASELECT, 0xED, 0},
};
// clang-format on

TEST(KeyMapping, SdlScancodesKeepTheirCodes) {
  // Runs over SDL's whole range and not just the table, so a scancode that gains a mapping without
  // a row here is noticed.
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    SdlKey expected{static_cast<SDL_Scancode>(scancode), 0, 0};
    for (const SdlKey& key : kSdlKeys) {
      // There is no break, so if a scancode were listed twice the later row would count.
      if (key.scancode == scancode) expected = key;
    }
    Uint8 down[SDL_NUM_SCANCODES] = {};
    // One key at a time, so any other code that comes up is a wrong or doubled mapping.
    down[scancode] = 1;
    BYTE keys[256];
    // keys starts uninitialised, so ReadKeys has to write all 256 bytes, the zeros included.
    ReadKeys(down, SDL_NUM_SCANCODES, keys);
    for (int code = 0; code < 256; ++code) {
      // The test for 0 matters for unmapped keys: without it, code 0 would equal their state of 0
      // and be expected as held.
      EXPECT_EQ(keys[code], expected.state != 0 && code == expected.state ? 0x80 : 0) << scancode;
    }
    SDL_Keysym keysym{};
    // sym stays 0, SDL's unknown key, so the virtual key must come from the position alone:
    // scancode Q gives 0x51.
    keysym.scancode = expected.scancode;
    WPARAM vk = 0;
    EXPECT_EQ(KeyDownVirtualKey(keysym, &vk), expected.virtualKey != 0) << scancode;
    if (expected.virtualKey != 0) {
      // vk is compared only when a key-down is expected; a refusal promises nothing about its
      // value.
      EXPECT_EQ(vk, static_cast<WPARAM>(expected.virtualKey)) << scancode;
    }
    // With Alt held every key belongs to a system key message, so even keys with a virtual key
    // must now be refused.
    keysym.mod = KMOD_LALT;
    EXPECT_FALSE(KeyDownVirtualKey(keysym, &vk)) << scancode << " with Alt";
  }
  // A letter is the layout's: Q's position gives A on a French keyboard.
  SDL_Keysym french{};
  // Position and layout disagree on purpose: the scancode alone would give 0x51, but the symbol
  // has to win and give 0x41.
  french.scancode = SDL_SCANCODE_Q;
  french.sym = SDLK_a;
  WPARAM vk = 0;
  ASSERT_TRUE(KeyDownVirtualKey(french, &vk));
  EXPECT_EQ(vk, static_cast<WPARAM>('A'));
}

}  // namespace
