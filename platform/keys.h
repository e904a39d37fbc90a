// The kit's one key mapping: the keys of a standard PC keyboard, its keypad
// and the common extra keys, each with its byte in the 256-byte keyboard
// state, the virtual key its key-down message carries and the name scripts
// call it by. Both backends read it, so they can't disagree about a key; what
// a backend calls a key (an SDL scancode) stays in that backend.
#pragma once

#include <cstdint>
#include <string_view>

// Which script commands take a key's name: `keys` names keyboard-state codes,
// `key` virtual keys.
enum KeyNaming : uint8_t { kUnscripted = 0, kStateName = 1, kVirtualName = 2, kBothNames = 3 };

struct Key {
  const char* name;    // as scripts write it, in any case
  uint8_t state;       // its byte in the keyboard state
  uint8_t virtualKey;  // that of its key-down message; 0 when it sends none
  KeyNaming naming;
};

// In keyboard-state order. Alt and F10 are system keys and send no ordinary
// key-down message; F10's virtual key is still there for scripts.
inline constexpr Key kKeys[] = {
    {"ESCAPE", 0x01, 0x1B, kBothNames},     {"1", 0x02, 0x31, kBothNames},
    {"2", 0x03, 0x32, kBothNames},          {"3", 0x04, 0x33, kBothNames},
    {"4", 0x05, 0x34, kBothNames},          {"5", 0x06, 0x35, kBothNames},
    {"6", 0x07, 0x36, kBothNames},          {"7", 0x08, 0x37, kBothNames},
    {"8", 0x09, 0x38, kBothNames},          {"9", 0x0A, 0x39, kBothNames},
    {"0", 0x0B, 0x30, kBothNames},          {"MINUS", 0x0C, 0xBD, kStateName},
    {"EQUALS", 0x0D, 0xBB, kStateName},     {"BACK", 0x0E, 0x08, kBothNames},
    {"TAB", 0x0F, 0x09, kBothNames},        {"Q", 0x10, 0x51, kBothNames},
    {"W", 0x11, 0x57, kBothNames},          {"E", 0x12, 0x45, kBothNames},
    {"R", 0x13, 0x52, kBothNames},          {"T", 0x14, 0x54, kBothNames},
    {"Y", 0x15, 0x59, kBothNames},          {"U", 0x16, 0x55, kBothNames},
    {"I", 0x17, 0x49, kBothNames},          {"O", 0x18, 0x4F, kBothNames},
    {"P", 0x19, 0x50, kBothNames},          {"LBRACKET", 0x1A, 0xDB, kStateName},
    {"RBRACKET", 0x1B, 0xDD, kStateName},   {"RETURN", 0x1C, 0x0D, kBothNames},
    {"LCONTROL", 0x1D, 0x11, kStateName},   {"A", 0x1E, 0x41, kBothNames},
    {"S", 0x1F, 0x53, kBothNames},          {"D", 0x20, 0x44, kBothNames},
    {"F", 0x21, 0x46, kBothNames},          {"G", 0x22, 0x47, kBothNames},
    {"H", 0x23, 0x48, kBothNames},          {"J", 0x24, 0x4A, kBothNames},
    {"K", 0x25, 0x4B, kBothNames},          {"L", 0x26, 0x4C, kBothNames},
    {"SEMICOLON", 0x27, 0xBA, kStateName},  {"APOSTROPHE", 0x28, 0xDE, kStateName},
    {"GRAVE", 0x29, 0xC0, kStateName},      {"LSHIFT", 0x2A, 0x10, kStateName},
    {"BACKSLASH", 0x2B, 0xDC, kStateName},  {"Z", 0x2C, 0x5A, kBothNames},
    {"X", 0x2D, 0x58, kBothNames},          {"C", 0x2E, 0x43, kBothNames},
    {"V", 0x2F, 0x56, kBothNames},          {"B", 0x30, 0x42, kBothNames},
    {"N", 0x31, 0x4E, kBothNames},          {"M", 0x32, 0x4D, kBothNames},
    {"COMMA", 0x33, 0xBC, kStateName},      {"PERIOD", 0x34, 0xBE, kStateName},
    {"SLASH", 0x35, 0xBF, kStateName},      {"RSHIFT", 0x36, 0x10, kStateName},
    {"MULTIPLY", 0x37, 0x6A, kStateName},   {"LMENU", 0x38, 0, kStateName},
    {"SPACE", 0x39, 0x20, kBothNames},      {"CAPITAL", 0x3A, 0x14, kStateName},
    {"F1", 0x3B, 0x70, kBothNames},         {"F2", 0x3C, 0x71, kBothNames},
    {"F3", 0x3D, 0x72, kBothNames},         {"F4", 0x3E, 0x73, kBothNames},
    {"F5", 0x3F, 0x74, kBothNames},         {"F6", 0x40, 0x75, kBothNames},
    {"F7", 0x41, 0x76, kBothNames},         {"F8", 0x42, 0x77, kBothNames},
    {"F9", 0x43, 0x78, kBothNames},         {"F10", 0x44, 0x79, kBothNames},
    {"NUMLOCK", 0x45, 0x90, kUnscripted},   {"SCROLL", 0x46, 0x91, kUnscripted},
    {"NUMPAD7", 0x47, 0x67, kUnscripted},   {"NUMPAD8", 0x48, 0x68, kUnscripted},
    {"NUMPAD9", 0x49, 0x69, kUnscripted},   {"SUBTRACT", 0x4A, 0x6D, kUnscripted},
    {"NUMPAD4", 0x4B, 0x64, kUnscripted},   {"NUMPAD5", 0x4C, 0x65, kUnscripted},
    {"NUMPAD6", 0x4D, 0x66, kUnscripted},   {"ADD", 0x4E, 0x6B, kUnscripted},
    {"NUMPAD1", 0x4F, 0x61, kUnscripted},   {"NUMPAD2", 0x50, 0x62, kUnscripted},
    {"NUMPAD3", 0x51, 0x63, kUnscripted},   {"NUMPAD0", 0x52, 0x60, kUnscripted},
    {"DECIMAL", 0x53, 0x6E, kUnscripted},   {"OEM_102", 0x56, 0xE2, kUnscripted},
    {"F11", 0x57, 0x7A, kBothNames},        {"F12", 0x58, 0x7B, kBothNames},
    {"F13", 0x64, 0x7C, kUnscripted},       {"F14", 0x65, 0x7D, kUnscripted},
    {"F15", 0x66, 0x7E, kUnscripted},       {"KANA", 0x70, 0, kUnscripted},
    {"ABNT_C1", 0x73, 0, kUnscripted},      {"CONVERT", 0x79, 0, kUnscripted},
    {"NOCONVERT", 0x7B, 0, kUnscripted},    {"YEN", 0x7D, 0, kUnscripted},
    {"NUMPADEQUALS", 0x8D, 0, kUnscripted}, {"PREVTRACK", 0x90, 0, kUnscripted},
    {"NEXTTRACK", 0x99, 0, kUnscripted},    {"NUMPADENTER", 0x9C, 0x0D, kUnscripted},
    {"RCONTROL", 0x9D, 0x11, kStateName},   {"MUTE", 0xA0, 0, kUnscripted},
    {"CALCULATOR", 0xA1, 0, kUnscripted},   {"PLAYPAUSE", 0xA2, 0, kUnscripted},
    {"MEDIASTOP", 0xA4, 0, kUnscripted},    {"VOLUMEDOWN", 0xAE, 0, kUnscripted},
    {"VOLUMEUP", 0xB0, 0, kUnscripted},     {"WEBHOME", 0xB2, 0, kUnscripted},
    {"NUMPADCOMMA", 0xB3, 0, kUnscripted},  {"DIVIDE", 0xB5, 0x6F, kUnscripted},
    {"SYSRQ", 0xB7, 0x2C, kUnscripted},     {"RMENU", 0xB8, 0, kStateName},
    {"PAUSE", 0xC5, 0x13, kUnscripted},     {"HOME", 0xC7, 0x24, kBothNames},
    {"UP", 0xC8, 0x26, kBothNames},         {"PRIOR", 0xC9, 0x21, kBothNames},
    {"LEFT", 0xCB, 0x25, kBothNames},       {"RIGHT", 0xCD, 0x27, kBothNames},
    {"END", 0xCF, 0x23, kBothNames},        {"DOWN", 0xD0, 0x28, kBothNames},
    {"NEXT", 0xD1, 0x22, kBothNames},       {"INSERT", 0xD2, 0x2D, kBothNames},
    {"DELETE", 0xD3, 0x2E, kBothNames},     {"LWIN", 0xDB, 0x5B, kUnscripted},
    {"RWIN", 0xDC, 0x5C, kUnscripted},      {"APPS", 0xDD, 0x5D, kUnscripted},
    {"POWER", 0xDE, 0, kUnscripted},        {"SLEEP", 0xDF, 0, kUnscripted},
    {"WEBSEARCH", 0xE5, 0, kUnscripted},    {"WEBFAVORITES", 0xE6, 0, kUnscripted},
    {"WEBREFRESH", 0xE7, 0, kUnscripted},   {"WEBSTOP", 0xE8, 0, kUnscripted},
    {"WEBFORWARD", 0xE9, 0, kUnscripted},   {"WEBBACK", 0xEA, 0, kUnscripted},
    {"MYCOMPUTER", 0xEB, 0, kUnscripted},   {"MAIL", 0xEC, 0, kUnscripted},
    {"MEDIASELECT", 0xED, 0, kUnscripted},
};

// The key named `name` (any case) for the use asked, or nullptr. For
// kVirtualName it also knows the other names of a virtual key: enter,
// backspace, shift, control, pageup and pagedown.
const Key* FindKey(std::string_view name, KeyNaming use);
