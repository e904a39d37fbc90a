// The headless backend's script parser on arbitrary text. Besides not
// crashing, every line it accepts must be within the ranges the backend
// relies on, and every refusal must be one line naming the file and line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "platform/script/script.h"

namespace {

using fuzz::Require;

// Called for each line of a script that parsed. What first and second hold depends on the command,
// so each case states its own range; script is needed because some values point into its tables.
void CheckLine(const Script& script, const ScriptLine& line) {
  switch (line.command) {
    case ScriptCommand::Wait:
      Require(line.first >= 1 && line.first <= kMaxScriptCount, "wait count in range");
      break;
    case ScriptCommand::Keys:
      Require(line.first >= 0 && static_cast<size_t>(line.first) < script.keySets.size(), "key set exists");
      break;
    case ScriptCommand::Press:
    case ScriptCommand::Release:
    case ScriptCommand::Click:
      Require(line.first >= 0 && line.first <= 3, "mouse button in range");
      break;
    case ScriptCommand::Key:
      Require(line.first >= 0 && line.first <= 0xFF, "virtual key is a byte");
      // A bit outside the three modifier flags fails, whatever the others are.
      Require((line.second & ~(kKeyShift | kKeyControl | kKeyRepeat)) == 0, "key modifiers known");
      break;
    case ScriptCommand::Wheel:
      Require(line.first >= -kMaxScriptCount && line.first <= kMaxScriptCount, "wheel notches in range");
      break;
    // These two carry a second count, checked here, and then share the check of first with
    // FailFlip. Zero passes for both counts, unlike for Wait.
    case ScriptCommand::FailKeyboard:
    case ScriptCommand::FailMouse:
      Require(line.second >= 0 && line.second <= kMaxScriptCount, "after count in range");
      [[fallthrough]];
    case ScriptCommand::FailFlip:
      Require(line.first >= 0 && line.first <= kMaxScriptCount, "failure count in range");
      break;
    case ScriptCommand::FailInit:
      Require(line.first >= 0 && line.first < kStartupStepCount, "start-up step exists");
      break;
    case ScriptCommand::Dump:
    case ScriptCommand::Title:
    case ScriptCommand::Await:
    case ScriptCommand::SetClipboard:
    case ScriptCommand::DumpClipboard: {
      // first is a byte offset into names, where each name ends in a zero byte, and not the number
      // of a name: with "a", zero, "bc", zero, offset 2 gives "bc".
      Require(line.first >= 0 && static_cast<size_t>(line.first) < script.names.size(), "file name exists");
      const char* name = script.names.c_str() + line.first;
      Require(name[0] != '\0' && std::strchr(name, '\n') == nullptr, "file name is one non-empty word");
      break;
    }
    case ScriptCommand::Raise:
      Require(line.first > 0 && line.first < 65, "a signal number");
      break;
    case ScriptCommand::Sleep:
      Require(line.first >= 0 && line.first <= kMaxScriptCount, "sleep in range");
      break;
    // Nothing is required of first and second for these commands.
    case ScriptCommand::DropDisplay:
    case ScriptCommand::OverflowStack:
    case ScriptCommand::Move:
    case ScriptCommand::Close:
    case ScriptCommand::Activate:
      break;
    // A command without a case above ends here, so a new one needs its range added before a script
    // may use it.
    default:
      Require(false, "known command");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly the input, so a read past its end is caught.
  char* text = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  // An empty input may come with a null pointer, which memcpy must not be given. The copy has no
  // zero byte at its end, so the parser has to go by size.
  if (size > 0) std::memcpy(text, data, size);

  Script script;
  // Left unset on purpose: the check for an empty text on success holds only if the parser writes
  // the buffer then too.
  char error[160];
  bool parsed = ParseScript(text, size, "fuzz.script", &script, error, sizeof error);
  if (parsed) {
    Require(error[0] == '\0', "no error text on success");
    Require(script.lines.size() <= static_cast<size_t>(kMaxScriptLines), "line limit");
    // Starting at 0 makes the first number at least 1. Gaps are fine, repeats are not: 1, 4, 5
    // passes and 1, 1 fails.
    int previous = 0;
    for (const ScriptLine& line : script.lines) {
      Require(line.lineNumber > previous, "line numbers increase");
      previous = line.lineNumber;
      CheckLine(script, line);
    }
    Require(script.names.empty() || script.names.back() == '\0', "names end in a zero byte");
  } else {
    // A length equal to the buffer's size means no zero byte was found, so this check comes before
    // the text is searched.
    size_t length = strnlen(error, sizeof error);
    Require(length > 0 && length < sizeof error, "an error text within its buffer");
    Require(std::strncmp(error, "fuzz.script:", 12) == 0, "the error names the file");
    Require(std::memchr(error, '\n', length) == nullptr, "the error is one line");
  }

  // A small buffer cuts the message but must never be overrun.
  Script again;
  // Seven characters and the zero byte: even "fuzz.script:" does not fit, so a full message is
  // always cut.
  char tiny[8];
  Require(ParseScript(text, size, "fuzz.script", &again, tiny, sizeof tiny) == parsed, "same result twice");
  Require(strnlen(tiny, sizeof tiny) < sizeof tiny, "a cut error stays within its buffer");
  // Compared after a refusal too, so the lines gathered before the error must also agree.
  Require(again.lines.size() == script.lines.size(), "same lines twice");
  std::free(text);
  return 0;
}
