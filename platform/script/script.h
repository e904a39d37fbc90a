// The headless backend's script: one command a line, read into a bounded list
// of lines. The parser only reads text, so it can be fed anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxScriptLines = 100000;
constexpr int32_t kMaxScriptCount = 1000000;

enum class ScriptCommand : uint8_t {
  Wait,     // count: presents to let happen
  Keys,     // keySet: index into Script::keySets
  Press,    // button
  Release,  // button
  Click,    // button
  Move,     // dx, dy
  Key,      // virtualKey, and kKeyShift | kKeyControl | kKeyRepeat
  Wheel,    // notches, positive towards the user
  Close,
  Activate,      // value (deactivate is 0)
  FailKeyboard,  // count polls fail after `after` successful ones
  FailMouse,     // the same for the mouse
  FailFlip,      // count flips fail
  FailInit,      // step: index into kStartupSteps
  Dump,          // name: offset into Script::names
  Title,         // name: offset into Script::names
  Raise,         // signal number
  DropDisplay,
  Sleep,  // milliseconds of real time
  Await,  // name: offset into Script::names, a file to wait for in real time
  OverflowStack,
  SetClipboard,   // name: offset into Script::names, the file whose bytes the clipboard holds from now on
  DumpClipboard,  // name: offset into Script::names, the file the clipboard's text is written to
};

// The second value of a `key` line.
constexpr int32_t kKeyShift = 1;
constexpr int32_t kKeyControl = 2;
constexpr int32_t kKeyRepeat = 4;

struct ScriptLine {
  ScriptCommand command;
  int lineNumber;
  int32_t first;   // count, button, dx, virtual key, activation value, step, key set or name offset
  int32_t second;  // dy, the polls let through before a failure, or a key's modifiers
};

// The start-up calls that fail-init can make fail, in no particular order.
constexpr const char* kStartupSteps[] = {
    "window",
    "DirectDrawCreate",
    "QueryInterface",
    "SetCooperativeLevel",
    "SetDisplayMode",
    "CreateSurface",
    "GetAttachedSurface",
    "CreatePalette",
    "DirectInputCreate",
    "keyboard.CreateDevice",
    "keyboard.SetCooperativeLevel",
    "keyboard.SetDataFormat",
    "keyboard.Acquire",
    "mouse.CreateDevice",
    "mouse.SetCooperativeLevel",
    "mouse.SetDataFormat",
    "mouse.Acquire",
};
constexpr int kStartupStepCount = sizeof kStartupSteps / sizeof kStartupSteps[0];

struct KeySet {
  uint8_t down[256];  // 0x80 for each key held
};

struct Script {
  std::vector<ScriptLine> lines;
  std::vector<KeySet> keySets;
  std::string names;  // the file names of dump, title, await and the clipboard's lines, each ended by a NUL
};

// Reads text (size bytes, not necessarily NUL-ended) into script. On a line
// it can't read, returns false with "FILE:LINE: what is wrong" in error.
bool ParseScript(const char* text, size_t size, const char* fileName, Script* script, char* error, size_t errorSize);
