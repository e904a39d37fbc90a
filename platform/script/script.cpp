// Reads the headless backend's script. Every error names the file, the line
// and what is wrong, so a test that fails on its script says why.
#include "platform/script/script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/ending_signals.h"
#include "platform/keys.h"

namespace {

// A piece of the script text itself, with no NUL after it, so length must go with it everywhere:
// comparisons check it and messages print it through "%.*s". It is good only while the text given
// to ParseScript lives.
struct Word {
  const char* text;
  size_t length;
};

// Two pointers and nothing else, so a copy is a cheap look ahead: ParseCommand reads a word from a
// copy and moves the real reader only if it wants that word.
struct LineReader {
  const char* at;
  const char* end;  // the line's end, without its comment
};

// A line's words are parted by white space other than its end.
bool IsLineBlank(char c) { return c != '\n' && IsBlank(c); }

// Takes the next word and leaves the reader just past it. A word found has at least one character;
// at the line's end the result is false, word is left as it was, and asking again gives false
// again.
bool NextWord(LineReader* reader, Word* word) {
  while (reader->at < reader->end && IsLineBlank(*reader->at)) ++reader->at;
  if (reader->at == reader->end) return false;
  const char* start = reader->at;
  while (reader->at < reader->end && !IsLineBlank(*reader->at)) ++reader->at;
  *word = Word{start, static_cast<size_t>(reader->at - start)};
  return true;
}

// The lengths are compared first, so "key" doesn't match "keys" and memcmp stays inside the word.
// Case counts here, unlike in modifiers.
bool Equals(const Word& word, const char* text) {
  return std::strlen(text) == word.length && std::memcmp(word.text, text, word.length) == 0;
}

bool EqualsIgnoringCase(const Word& word, const char* text) {
  return EqualIgnoringAsciiCase(std::string_view(word.text, word.length), text);
}

// Decimal digits with an optional minus; a plus sign or any other character fails. The value is
// written only on success.
bool ParseNumber(const Word& word, int32_t* value) {
  size_t i = 0;
  bool negative = word.length > 0 && word.text[0] == '-';
  if (negative) i = 1;
  // Refuses a minus with no digits after it.
  if (i == word.length) return false;
  int64_t number = 0;
  for (; i < word.length; ++i) {
    char c = word.text[i];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    // Checked at each digit, so the 64-bit number can't overflow however long the word is. The
    // bound is one above INT32_MAX because the sign isn't applied yet: "-2147483648" must get
    // through here, while "2147483648" also gets through and is refused by the range check below.
    if (number > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// The key a script names, for `keys` or `key`. A nought before the number of
// F1 to F9 has always been let through.
const Key* NamedKey(const Word& word, KeyNaming use) {
  std::string_view name(word.text, word.length);
  char shortened[2];
  // "F05" becomes "F5" before the lookup. "F10" is left alone, its second character being no
  // nought, and so is "F00". The shortened name lies in a local buffer, which lasts just long
  // enough for FindKey.
  if (name.size() == 3 && LowerAscii(name[0]) == 'f' && name[1] == '0' && name[2] >= '1' && name[2] <= '9') {
    shortened[0] = name[0];
    shortened[1] = name[2];
    name = std::string_view(shortened, 2);
  }
  return FindKey(name, use);
}

// A key name, or a code from 0x0 to 0xFF.
bool FindInputKey(const Word& word, uint8_t* code) {
  // One or two hex digits: "0x1E" gives 1 * 16 + 14 = 30, and "0x5" gives 5. When a digit is bad
  // the word isn't refused yet but goes on to be looked up as a key name.
  if ((word.length == 3 || word.length == 4) && word.text[0] == '0' && LowerAscii(word.text[1]) == 'x') {
    int high = DigitValue(word.text[2], 16);
    int low = word.length == 4 ? DigitValue(word.text[3], 16) : 0;
    if (high >= 0 && low >= 0) return *code = static_cast<uint8_t>(word.length == 4 ? high * 16 + low : high), true;
  }
  if (const Key* key = NamedKey(word, kStateName); key != nullptr) return *code = key->state, true;
  return false;
}

// Unlike FindInputKey this takes names only, with no hex codes, and gives the key's virtualKey
// rather than its state code.
bool FindVirtualKey(const Word& word, uint8_t* code) {
  if (const Key* key = NamedKey(word, kVirtualName); key != nullptr) return *code = key->virtualKey, true;
  return false;
}

// What one ParseScript call shares among its steps. The reader is replaced for each line, while
// waitSeen lasts across lines, since fail-init depends on what came before it.
struct Parser {
  const char* fileName;
  int lineNumber;
  char* error;
  size_t errorSize;
  Script* script;
  bool waitSeen;
  LineReader reader;
};

// Writes the message and gives false every time, so a caller can end with "return Fail(...)". Each
// call writes over the message before it, so a failure must be returned at once for the first
// error to be the one reported.
bool Fail(Parser* parser, const char* format, ...) {
  int used = std::snprintf(parser->error, parser->errorSize, "%s:%d: ", parser->fileName, parser->lineNumber);
  // snprintf returns the length it wanted, not what fitted. If "FILE:LINE: " alone fills the
  // buffer, the rest is left out; otherwise errorSize - used would wrap round to a huge size.
  if (used >= 0 && static_cast<size_t>(used) < parser->errorSize) {
    va_list values;
    va_start(values, format);
    std::vsnprintf(parser->error + used, parser->errorSize - used, format, values);
    va_end(values);
  }
  return false;
}

// Words shown in errors are cut short so that one message stays one line.
int Shown(const Word& word) { return static_cast<int>(word.length < 40 ? word.length : 40); }

// Callers chain this after their reads with &&, so it runs only when those succeeded and can't
// replace their message with its own.
bool ExpectEnd(Parser* parser) {
  Word extra;
  if (!NextWord(&parser->reader, &extra)) return true;
  return Fail(parser, "unexpected \"%.*s\" at the end of the line", Shown(extra), extra.text);
}

// Reads a number from least to kMaxScriptCount. One out of range has already been stored in count
// when this fails, which does no harm as ParseScript drops a line that failed.
bool ReadCount(Parser* parser, const char* what, int32_t least, int32_t* count) {
  Word word;
  if (!NextWord(&parser->reader, &word)) {
    return Fail(parser, "%s needs a number from %d to %d", what, least, kMaxScriptCount);
  }
  if (!ParseNumber(word, count) || *count < least || *count > kMaxScriptCount) {
    return Fail(parser, "%s needs a number from %d to %d, not \"%.*s\"", what, least, kMaxScriptCount, Shown(word),
                word.text);
  }
  return true;
}

bool ReadSigned(Parser* parser, const char* what, int32_t* value) {
  Word word;
  if (!NextWord(&parser->reader, &word)) return Fail(parser, "%s needs a number", what);
  if (!ParseNumber(word, value)) {
    return Fail(parser, "%s needs a 32-bit decimal number, not \"%.*s\"", what, Shown(word), word.text);
  }
  return true;
}

bool ReadButton(Parser* parser, const char* what, int32_t* button) {
  Word word;
  if (!NextWord(&parser->reader, &word)) return Fail(parser, "%s needs a mouse button from 0 to 3", what);
  if (!ParseNumber(word, button) || *button < 0 || *button > 3) {
    return Fail(parser, "%s needs a mouse button from 0 to 3, not \"%.*s\"", what, Shown(word), word.text);
  }
  return true;
}

// "fail mouse 3 after 10" gives first = 3 and second = 10; without "after", second is 0. The flip
// form takes no "after", so ExpectEnd refuses one there.
bool ParseFail(Parser* parser, ScriptLine* line) {
  Word device;
  if (!NextWord(&parser->reader, &device)) return Fail(parser, "fail needs keyboard, mouse or flip");
  if (Equals(device, "flip")) {
    line->command = ScriptCommand::FailFlip;
    return ReadCount(parser, "fail flip", 0, &line->first) && ExpectEnd(parser);
  }
  if (Equals(device, "keyboard")) {
    line->command = ScriptCommand::FailKeyboard;
  } else if (Equals(device, "mouse")) {
    line->command = ScriptCommand::FailMouse;
  } else {
    return Fail(parser, "fail needs keyboard, mouse or flip, not \"%.*s\"", Shown(device), device.text);
  }
  const char* what = line->command == ScriptCommand::FailMouse ? "fail mouse" : "fail keyboard";
  if (!ReadCount(parser, what, 0, &line->first)) return false;
  line->second = 0;
  Word after;
  if (!NextWord(&parser->reader, &after)) return true;
  if (!Equals(after, "after")) {
    return Fail(parser, "expected \"after\" or the end of the line, not \"%.*s\"", Shown(after), after.text);
  }
  return ReadCount(parser, "after", 0, &line->second) && ExpectEnd(parser);
}

// A bare "keys" is valid and adds a set with nothing down. A key named twice just sets the same
// entry again.
bool ParseKeys(Parser* parser, ScriptLine* line) {
  KeySet keys{};
  Word word;
  while (NextWord(&parser->reader, &word)) {
    uint8_t code = 0;
    if (!FindInputKey(word, &code)) return Fail(parser, "unknown key name \"%.*s\"", Shown(word), word.text);
    keys.down[code] = 0x80;
  }
  // Taken before the push, so it is the index of the set about to be added: 0 for the first keys
  // line, 1 for the second. An index stays right when the list grows, where a pointer might not.
  line->first = static_cast<int32_t>(parser->script->keySets.size());
  parser->script->keySets.push_back(keys);
  return true;
}

// Fills in the line from its first word and the words after it. What first and second mean depends
// on the command: a count, a button, a key code and its flags, an index or an offset. False means
// that Fail has written the message.
bool ParseCommand(Parser* parser, const Word& command, ScriptLine* line) {
  Word word;
  if (Equals(command, "wait")) {
    line->command = ScriptCommand::Wait;
    parser->waitSeen = true;
    return ReadCount(parser, "wait", 1, &line->first) && ExpectEnd(parser);
  }
  if (Equals(command, "keys")) {
    line->command = ScriptCommand::Keys;
    return ParseKeys(parser, line);
  }
  if (Equals(command, "press") || Equals(command, "release") || Equals(command, "click")) {
    line->command = Equals(command, "press")     ? ScriptCommand::Press
                    : Equals(command, "release") ? ScriptCommand::Release
                                                 : ScriptCommand::Click;
    const char* what = line->command == ScriptCommand::Press     ? "press"
                       : line->command == ScriptCommand::Release ? "release"
                                                                 : "click";
    return ReadButton(parser, what, &line->first) && ExpectEnd(parser);
  }
  if (Equals(command, "move")) {
    line->command = ScriptCommand::Move;
    return ReadSigned(parser, "move", &line->first) && ReadSigned(parser, "move", &line->second) && ExpectEnd(parser);
  }
  if (Equals(command, "key")) {
    line->command = ScriptCommand::Key;
    if (!NextWord(&parser->reader, &word)) return Fail(parser, "key needs a virtual key name");
    // Modifiers held with it come first: ctrl+shift+z.
    Word name = word;
    line->second = 0;
    // Takes one modifier off the front each time round. "ctrl+shift+z" has 12 characters: "ctrl"
    // leaves 12 - 4 - 1 = 7, "shift+z", then "shift" leaves 7 - 5 - 1 = 1, "z", which has no plus
    // and ends the loop.
    for (;;) {
      const char* plus = static_cast<const char*>(std::memchr(name.text, '+', name.length));
      // A plus that is the last character belongs to the key name, so "ctrl++" is ctrl with the
      // key "+". This also keeps the name from ever becoming empty.
      if (plus == nullptr || plus == name.text + name.length - 1) break;
      Word modifier{name.text, static_cast<size_t>(plus - name.text)};
      if (EqualsIgnoringCase(modifier, "ctrl")) {
        line->second |= kKeyControl;
      } else if (EqualsIgnoringCase(modifier, "shift")) {
        line->second |= kKeyShift;
      } else {
        return Fail(parser, "unknown modifier \"%.*s\" (ctrl or shift)", Shown(modifier), modifier.text);
      }
      name = Word{plus + 1, name.length - modifier.length - 1};
    }
    uint8_t code = 0;
    if (!FindVirtualKey(name, &code)) return Fail(parser, "unknown virtual key \"%.*s\"", Shown(word), word.text);
    line->first = code;
    // Looks ahead on a copy. If the next word isn't "repeat", the real reader still stands before
    // it, and ExpectEnd names that word in its error.
    LineReader rest = parser->reader;
    if (NextWord(&rest, &word) && Equals(word, "repeat")) {
      parser->reader = rest;
      line->second |= kKeyRepeat;
    }
    return ExpectEnd(parser);
  }
  if (Equals(command, "wheel")) {
    line->command = ScriptCommand::Wheel;
    if (!ReadSigned(parser, "wheel", &line->first)) return false;
    // ReadSigned lets the whole 32-bit range through, so the narrower limit is checked here, the
    // same in both directions.
    if (line->first < -kMaxScriptCount || line->first > kMaxScriptCount) {
      return Fail(parser, "wheel needs a number from %d to %d", -kMaxScriptCount, kMaxScriptCount);
    }
    return ExpectEnd(parser);
  }
  if (Equals(command, "close")) {
    line->command = ScriptCommand::Close;
    return ExpectEnd(parser);
  }
  if (Equals(command, "activate")) {
    line->command = ScriptCommand::Activate;
    // The value of a bare "activate". The look ahead only tells whether a word follows; ReadSigned
    // then reads that word from the real reader.
    line->first = 1;
    LineReader rest = parser->reader;
    if (!NextWord(&rest, &word)) return true;
    return ReadSigned(parser, "activate", &line->first) && ExpectEnd(parser);
  }
  if (Equals(command, "deactivate")) {
    // No command of its own: the same as "activate 0".
    line->command = ScriptCommand::Activate;
    line->first = 0;
    return ExpectEnd(parser);
  }
  if (Equals(command, "fail")) return ParseFail(parser, line);
  if (Equals(command, "fail-init")) {
    line->command = ScriptCommand::FailInit;
    // Lines are parsed in order, so only a wait above this line counts; one further down is fine.
    if (parser->waitSeen) return Fail(parser, "fail-init is only allowed before the first wait");
    if (!NextWord(&parser->reader, &word)) return Fail(parser, "fail-init needs a start-up step");
    for (int step = 0; step < kStartupStepCount; ++step) {
      if (Equals(word, kStartupSteps[step])) {
        // The step is kept as its index in kStartupSteps, so the order of that table gives the
        // number its meaning.
        line->first = step;
        return ExpectEnd(parser);
      }
    }
    return Fail(parser, "unknown start-up step \"%.*s\"", Shown(word), word.text);
  }
  if (Equals(command, "raise")) {
    line->command = ScriptCommand::Raise;
    if (!NextWord(&parser->reader, &word)) return Fail(parser, "raise needs a signal name");
    // Each signal that ends a process by default (docs/headless-script.md).
    if (const EndingSignal* signal = FindEndingSignal(std::string_view(word.text, word.length))) {
      line->first = signal->number;
      return ExpectEnd(parser);
    }
    return Fail(parser, "unknown signal \"%.*s\"", Shown(word), word.text);
  }
  if (Equals(command, "drop-display")) {
    line->command = ScriptCommand::DropDisplay;
    return ExpectEnd(parser);
  }
  if (Equals(command, "overflow-stack")) {
    line->command = ScriptCommand::OverflowStack;
    return ExpectEnd(parser);
  }
  if (Equals(command, "sleep")) {
    line->command = ScriptCommand::Sleep;
    return ReadCount(parser, "sleep", 0, &line->first) && ExpectEnd(parser);
  }
  // The lines that name a file.
  struct Named {
    const char* word;
    ScriptCommand command;
  };
  constexpr Named kNamed[] = {{"dump", ScriptCommand::Dump},
                              {"title", ScriptCommand::Title},
                              {"await", ScriptCommand::Await},
                              {"set-clipboard", ScriptCommand::SetClipboard},
                              {"dump-clipboard", ScriptCommand::DumpClipboard}};
  const Named* named = nullptr;
  // Runs on after a match, which is harmless because the words in the table all differ.
  for (const Named& candidate : kNamed) {
    if (Equals(command, candidate.word)) named = &candidate;
  }
  if (named != nullptr) {
    const char* what = named->word;
    line->command = named->command;
    if (!NextWord(&parser->reader, &word)) return Fail(parser, "%s needs a file name", what);
    // The name is kept NUL-ended: a zero byte in it would name another file.
    if (std::memchr(word.text, '\0', word.length) != nullptr) {
      return Fail(parser, "%s file name holds a zero byte", what);
    }
    // All names share one string, each ended by a NUL, and the line keeps the offset where its own
    // begins. After "dump a.txt" at 0, the next name begins at 6: five characters and the NUL.
    line->first = static_cast<int32_t>(parser->script->names.size());
    parser->script->names.append(word.text, word.length);
    parser->script->names.push_back('\0');
    return ExpectEnd(parser);
  }
  return Fail(parser, "unknown command \"%.*s\"", Shown(command), command.text);
}

}  // namespace

// Stops at the first error. The script then still holds the commands read before it, and perhaps a
// key set or name of the failing line, so it is for use only after true. The text needs no NUL at
// its end, and an empty one gives a script with no lines.
bool ParseScript(const char* text, size_t size, const char* fileName, Script* script, char* error, size_t errorSize) {
  *script = Script{};
  if (errorSize > 0) error[0] = '\0';
  Parser parser{fileName != nullptr ? fileName : "script", 0, error, errorSize, script, false, {}};
  const char* end = text + size;
  const char* at = text;
  while (at < end) {
    // Blank lines and lines of comment alone count too, so the number matches what an editor
    // shows.
    ++parser.lineNumber;
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (lineEnd == nullptr) lineEnd = end;
    // A '#' starts a comment even inside a word: "dump a#b" names the file "a".
    const char* comment = static_cast<const char*>(std::memchr(at, '#', static_cast<size_t>(lineEnd - at)));
    parser.reader = LineReader{at, comment != nullptr ? comment : lineEnd};
    // Moved on before the line is parsed, so that the continue for a blank line can't loop on it.
    // A last line without a newline ends at the text's end.
    at = lineEnd < end ? lineEnd + 1 : end;
    Word command;
    if (!NextWord(&parser.reader, &command)) continue;
    // Checked before parsing, so exactly kMaxScriptLines commands are allowed; blank and comment
    // lines don't count towards it.
    if (static_cast<int>(script->lines.size()) == kMaxScriptLines) {
      return Fail(&parser, "too many commands (at most %d)", kMaxScriptLines);
    }
    // Close only fills the place until ParseCommand sets the real command. The two noughts stay
    // for commands that take no number.
    ScriptLine line{ScriptCommand::Close, parser.lineNumber, 0, 0};
    if (!ParseCommand(&parser, command, &line)) return false;
    script->lines.push_back(line);
  }
  return true;
}
