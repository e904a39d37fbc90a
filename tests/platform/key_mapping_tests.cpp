// Every key name the scripts take, with the codes it stands for, so that a
// change to the key mapping can't move a key unnoticed.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/script/script.h"

namespace {

// The keyboard-state code `keys NAME` holds down and the virtual key `key NAME`
// posts; 0 where that command doesn't take the name. A nought before the
// number of F1 to F9 has always been let through; the last rows are keys
// without a script name and near misses.
struct ScriptKey {
  const char* name;
  int state;
  int virtualKey;
};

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

std::string WithCase(const char* name, int (*change)(int)) {
  std::string changed;
  for (const char* c = name; *c != '\0'; ++c) changed += static_cast<char>(change(static_cast<unsigned char>(*c)));
  return changed;
}

TEST(KeyMapping, ScriptNamesKeepTheirCodesInAnyCase) {
  for (const ScriptKey& key : kScriptKeys) {
    for (const std::string& name : {std::string(key.name), WithCase(key.name, tolower), WithCase(key.name, toupper)}) {
      Script script;
      char error[256];
      std::string keys = "keys " + name;
      bool read = ParseScript(keys.data(), keys.size(), "play.txt", &script, error, sizeof error);
      EXPECT_EQ(read, key.state != 0) << keys << ": " << error;
      if (read) {
        const KeySet& set = script.keySets[0];
        for (int code = 0; code < 256; ++code) EXPECT_EQ(set.down[code], code == key.state ? 0x80 : 0) << keys;
      }
      std::string virtualKey = "key " + name;
      read = ParseScript(virtualKey.data(), virtualKey.size(), "play.txt", &script, error, sizeof error);
      EXPECT_EQ(read, key.virtualKey != 0) << virtualKey << ": " << error;
      if (read) {
        EXPECT_EQ(script.lines[0].first, key.virtualKey) << virtualKey;
      }
    }
  }
}

}  // namespace
