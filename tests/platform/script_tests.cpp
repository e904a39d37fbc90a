/*
 * Hands script texts to ParseScript and checks the parsed lines or the exact error message. Parse
 * bundles the result, the script and the error, and most tests run a table of cases through it.
 * Each parsed line is a command with two numbers whose meaning depends on the command: plain
 * values for wait or move, a key code and modifier flags for key, an index into the key sets for
 * keys, and an offset into the stored names for dump and await. Errors begin with the script's
 * name and the line number.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/script/script.h"

namespace {

struct Parsed {
  bool ok;
  Script script;
  std::string error;
};

Parsed Parse(const std::string& text) {
  Parsed parsed;
  char error[256];
  // The length goes along with the text, and "play.txt" is only the name put in front of errors;
  // no such file is read.
  parsed.ok = ParseScript(text.data(), text.size(), "play.txt", &parsed.script, error, sizeof error);
  // Copied out, because the buffer is gone when this function returns.
  parsed.error = error;
  return parsed;
}

TEST(ScriptParser, ReadsEachCommand) {
  struct Case {
    const char* line;
    ScriptCommand command;
    int32_t first;
    int32_t second;
  };
  // Several spellings share one parsed form: "deactivate" is an activate with 0, a bare "activate"
  // means 1, and "enter" equals "return". Modifiers may come in either case and are joined as
  // flags, so "Ctrl+SHIFT+z" gives kKeyControl | kKeyShift beside the code of z. A fail-init line
  // stores the number of its step, 0 for "window" and the last one for "mouse.Acquire". The
  // largest and smallest values allowed are here too; those just outside are among the malformed
  // lines further down.
  const Case cases[] = {
      {"wait 1", ScriptCommand::Wait, 1, 0},
      {"wait 1000000", ScriptCommand::Wait, 1000000, 0},
      {"  wait\t25   # a comment", ScriptCommand::Wait, 25, 0},
      {"press 0", ScriptCommand::Press, 0, 0},
      {"release 3", ScriptCommand::Release, 3, 0},
      {"click 1", ScriptCommand::Click, 1, 0},
      {"move -5 12", ScriptCommand::Move, -5, 12},
      {"move 2147483647 -2147483648", ScriptCommand::Move, INT32_MAX, INT32_MIN},
      {"key escape", ScriptCommand::Key, 0x1B, 0},
      {"key f12", ScriptCommand::Key, 0x7B, 0},
      {"key f1", ScriptCommand::Key, 0x70, 0},
      {"key a", ScriptCommand::Key, 0x41, 0},
      {"key z", ScriptCommand::Key, 0x5A, 0},
      {"key 7", ScriptCommand::Key, 0x37, 0},
      {"key enter", ScriptCommand::Key, 0x0D, 0},
      {"key return", ScriptCommand::Key, 0x0D, 0},
      {"key backspace", ScriptCommand::Key, 0x08, 0},
      {"key delete", ScriptCommand::Key, 0x2E, 0},
      {"key pageup", ScriptCommand::Key, 0x21, 0},
      {"key next", ScriptCommand::Key, 0x22, 0},
      {"key ctrl+z", ScriptCommand::Key, 0x5A, kKeyControl},
      {"key Ctrl+SHIFT+z", ScriptCommand::Key, 0x5A, kKeyControl | kKeyShift},
      {"key shift+right", ScriptCommand::Key, 0x27, kKeyShift},
      {"key escape repeat", ScriptCommand::Key, 0x1B, kKeyRepeat},
      {"wheel 3", ScriptCommand::Wheel, 3, 0},
      {"wheel -1000000", ScriptCommand::Wheel, -1000000, 0},
      {"close", ScriptCommand::Close, 0, 0},
      {"activate", ScriptCommand::Activate, 1, 0},
      {"activate 2", ScriptCommand::Activate, 2, 0},
      {"activate -1", ScriptCommand::Activate, -1, 0},
      {"deactivate", ScriptCommand::Activate, 0, 0},
      {"fail keyboard 3", ScriptCommand::FailKeyboard, 3, 0},
      {"fail mouse 1 after 1", ScriptCommand::FailMouse, 1, 1},
      {"fail mouse 0 after 1000000", ScriptCommand::FailMouse, 0, 1000000},
      {"fail flip 60", ScriptCommand::FailFlip, 60, 0},
      {"fail-init window", ScriptCommand::FailInit, 0, 0},
      {"fail-init mouse.Acquire", ScriptCommand::FailInit, kStartupStepCount - 1, 0},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.line);
    ASSERT_TRUE(parsed.ok) << c.line << ": " << parsed.error;
    // An assertion and not an expectation, since the first line is read next.
    ASSERT_EQ(parsed.script.lines.size(), 1u) << c.line;
    const ScriptLine& line = parsed.script.lines[0];
    EXPECT_EQ(line.command, c.command) << c.line;
    EXPECT_EQ(line.first, c.first) << c.line;
    EXPECT_EQ(line.second, c.second) << c.line;
    EXPECT_EQ(line.lineNumber, 1) << c.line;
  }
}

// "keys" uses the keyboard's own codes, while "key" uses virtual key codes: F12 is 0x58 here but
// 0x7B in the table above. The two sets must not be mixed up when a name is added.
TEST(ScriptParser, KeysNameTheKeyboardCodes) {
  struct Case {
    const char* line;
    std::vector<int> down;
  };
  // The expected codes stand in rising order whatever the order on the line, because they are
  // gathered by counting from 0 to 255. So "SPACE SPACE LSHIFT" gives 0x2A, 0x39, and the doubled
  // name counts once. Codes without a name can be given as hex bytes.
  const Case cases[] = {
      {"keys", {}},
      {"keys LEFT RIGHT", {0xCB, 0xCD}},
      {"keys ESCAPE 1 9 0 MINUS BACK TAB", {0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F}},
      {"keys Q P A L Z M", {0x10, 0x19, 0x1E, 0x26, 0x2C, 0x32}},
      {"keys F1 F10 F11 F12", {0x3B, 0x44, 0x57, 0x58}},
      {"keys RCONTROL RMENU HOME UP PRIOR END DOWN NEXT INSERT DELETE",
       {0x9D, 0xB8, 0xC7, 0xC8, 0xC9, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3}},
      {"keys 0x00 0x1c 0xFF", {0x00, 0x1C, 0xFF}},
      {"keys SPACE SPACE LSHIFT", {0x2A, 0x39}},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.line);
    ASSERT_TRUE(parsed.ok) << c.line << ": " << parsed.error;
    // For this command the line's first number picks its key set.
    const KeySet& keys = parsed.script.keySets[static_cast<size_t>(parsed.script.lines[0].first)];
    std::vector<int> down;
    for (int code = 0; code < 256; ++code) {
      // 0x80 marks a key that is down, the same value a keyboard poll of the script backend
      // reports.
      if (keys.down[code] == 0x80) down.push_back(code);
    }
    EXPECT_EQ(down, c.down) << c.line;
  }
}

TEST(ScriptParser, DumpAndAwaitKeepTheirFileNames) {
  Parsed parsed = Parse("dump first.bmp\ndump out/second.bmp # after the picker\nawait .vmr.lvl.recovery\n");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  ASSERT_EQ(parsed.script.lines.size(), 3u);
  // The names lie in one buffer, each with its ending zero, and a line keeps the offset of its
  // own. An offset stays good when the buffer grows and moves, which a pointer would not.
  EXPECT_STREQ(parsed.script.names.c_str() + parsed.script.lines[0].first, "first.bmp");
  // The comment after the name, and the blank before it, must not become part of it.
  EXPECT_STREQ(parsed.script.names.c_str() + parsed.script.lines[1].first, "out/second.bmp");
  EXPECT_EQ(parsed.script.lines[2].command, ScriptCommand::Await);
  EXPECT_STREQ(parsed.script.names.c_str() + parsed.script.lines[2].first, ".vmr.lvl.recovery");
}

TEST(ScriptParser, BlankLinesCommentsAndLineEndsAreSkipped) {
  Parsed parsed = Parse("# a test\r\n\r\n   \n\tclose\r\n#wait 3\nwait 2");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  ASSERT_EQ(parsed.script.lines.size(), 2u);
  EXPECT_EQ(parsed.script.lines[0].lineNumber, 4);
  EXPECT_EQ(parsed.script.lines[1].lineNumber, 6);
  // An empty script is valid; it has no commands.
  EXPECT_TRUE(Parse("").ok);
}

// The messages are compared in full, so a change of wording in the parser has to be made here as
// well.
TEST(ScriptParser, MalformedLinesSayWhereAndWhat) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing word gives the plain message, and in most cases a wrong one is added as 'not "..."'.
  // Numbers are taken whole or refused: "3x" and "0x10" are no numbers, and twenty nines must be
  // turned down, not wrapped into the range. Command names are told apart by case, so "WAIT" is
  // unknown, and its line number 3 counts the empty line before it. A start-up failure is refused
  // after a wait, though the same line alone is valid.
  const Case cases[] = {
      {"jump 3", "play.txt:1: unknown command \"jump\""},
      {"close\n\nWAIT 3", "play.txt:3: unknown command \"WAIT\""},
      {"wait", "play.txt:1: wait needs a number from 1 to 1000000"},
      {"wait 0", "play.txt:1: wait needs a number from 1 to 1000000, not \"0\""},
      {"wait 1000001", "play.txt:1: wait needs a number from 1 to 1000000, not \"1000001\""},
      {"wait -1", "play.txt:1: wait needs a number from 1 to 1000000, not \"-1\""},
      {"wait 3x", "play.txt:1: wait needs a number from 1 to 1000000, not \"3x\""},
      {"wait 0x10", "play.txt:1: wait needs a number from 1 to 1000000, not \"0x10\""},
      {"wait 99999999999999999999", "play.txt:1: wait needs a number from 1 to 1000000, not \"99999999999999999999\""},
      {"wait 2 3", "play.txt:1: unexpected \"3\" at the end of the line"},
      {"keys LEFT JUMP", "play.txt:1: unknown key name \"JUMP\""},
      {"keys 0x100", "play.txt:1: unknown key name \"0x100\""},
      {"keys F13", "play.txt:1: unknown key name \"F13\""},
      {"press", "play.txt:1: press needs a mouse button from 0 to 3"},
      {"press 4", "play.txt:1: press needs a mouse button from 0 to 3, not \"4\""},
      {"release -1", "play.txt:1: release needs a mouse button from 0 to 3, not \"-1\""},
      {"click left", "play.txt:1: click needs a mouse button from 0 to 3, not \"left\""},
      {"move 1", "play.txt:1: move needs a number"},
      {"move 1 2147483648", "play.txt:1: move needs a 32-bit decimal number, not \"2147483648\""},
      {"move - 2", "play.txt:1: move needs a 32-bit decimal number, not \"-\""},
      {"key", "play.txt:1: key needs a virtual key name"},
      {"key f13", "play.txt:1: unknown virtual key \"f13\""},
      {"key ESCAPEKEY", "play.txt:1: unknown virtual key \"ESCAPEKEY\""},
      {"key alt+f4", "play.txt:1: unknown modifier \"alt\" (ctrl or shift)"},
      {"key ctrl+", "play.txt:1: unknown virtual key \"ctrl+\""},
      {"key ctrl+jump", "play.txt:1: unknown virtual key \"ctrl+jump\""},
      {"key escape twice", "play.txt:1: unexpected \"twice\" at the end of the line"},
      {"wheel", "play.txt:1: wheel needs a number"},
      {"wheel 1000001", "play.txt:1: wheel needs a number from -1000000 to 1000000"},
      {"close now", "play.txt:1: unexpected \"now\" at the end of the line"},
      {"activate yes", "play.txt:1: activate needs a 32-bit decimal number, not \"yes\""},
      {"deactivate 1", "play.txt:1: unexpected \"1\" at the end of the line"},
      {"fail", "play.txt:1: fail needs keyboard, mouse or flip"},
      {"fail joystick 1", "play.txt:1: fail needs keyboard, mouse or flip, not \"joystick\""},
      {"fail mouse", "play.txt:1: fail mouse needs a number from 0 to 1000000"},
      {"fail keyboard 1 before 2", "play.txt:1: expected \"after\" or the end of the line, not \"before\""},
      {"fail keyboard 1 after", "play.txt:1: after needs a number from 0 to 1000000"},
      {"fail mouse 1 after -2", "play.txt:1: after needs a number from 0 to 1000000, not \"-2\""},
      {"fail flip 1 after 2", "play.txt:1: unexpected \"after\" at the end of the line"},
      {"fail-init", "play.txt:1: fail-init needs a start-up step"},
      {"fail-init Window", "play.txt:1: unknown start-up step \"Window\""},
      {"wait 1\nfail-init window", "play.txt:2: fail-init is only allowed before the first wait"},
      {"dump", "play.txt:1: dump needs a file name"},
      {"dump a.bmp b.bmp", "play.txt:1: unexpected \"b.bmp\" at the end of the line"},
      {"await", "play.txt:1: await needs a file name"},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.text);
    EXPECT_FALSE(parsed.ok) << c.text;
    // Checked also when the parse went through unexpectedly, so that a failing row shows both
    // faults at once.
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

TEST(ScriptParser, LengthIsBounded) {
  std::string text;
  // Fills the script to exactly the limit, which must still be accepted.
  for (int i = 0; i < kMaxScriptLines; ++i) text += "close\n";
  EXPECT_TRUE(Parse(text).ok);
  // One command more is refused as a whole, and the error names the line of the first command over
  // the limit: 100000 + 1 = 100001.
  text += "close\n";
  Parsed parsed = Parse(text);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "play.txt:100001: too many commands (at most 100000)");
}

}  // namespace
