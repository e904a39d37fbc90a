/*
 * Answers questions about kControls by scanning it from the top, so the order of the rows settles
 * which control gets an input that several share. Key presses are matched against modifier states
 * the caller passes in, held keys against a 256-byte keyboard state, and the help and reminder
 * texts come from the same rows. Nothing is stored between calls; the rows and bindings handed out
 * belong to the constant table.
 */
#include "edit/controls.h"

#include <cstdio>
#include <cstring>

namespace {

// The column the descriptions of --help start in, after the keys.
constexpr size_t kHelpKeysWidth = 30;

// For Held and NotHeld the two sides must agree: NotHeld with the key up compares false with false
// and passes.
bool Asks(Modifier modifier, bool held) { return modifier == Modifier::Either || (modifier == Modifier::Held) == held; }

bool WorksIn(const Control& control, Where where) {
  return control.where == Where::Everywhere || control.where == where;
}

void AddHelpLines(std::string& text, Where where) {
  for (const Control& control : kControls) {
    if (!WorksIn(control, where)) continue;
    text += "  ";
    text += control.keys;
    size_t length = std::strlen(control.keys);
    // Keys of 26 characters get 4 blanks. The test keeps the unsigned subtraction from wrapping on
    // longer ones, which get a single blank.
    text.append(length < kHelpKeysWidth ? kHelpKeysWidth - length : 1, ' ');
    text += control.does;
    text += '\n';
  }
}

}  // namespace

KeyControl FindKeyControl(WPARAM virtualKey, bool shift, bool control, bool alt, Where where, const Control* after) {
  for (const Control& row : kControls) {
    if (after != nullptr) {
      // Rows up to and including after are skipped; clearing it starts the search with the next
      // row. Esc in the editor first finds Drop, then, with that row as after, Quit.
      if (&row == after) after = nullptr;
      continue;
    }
    if (!WorksIn(row, where)) continue;
    for (const Binding& binding : row.bindings) {
      if (binding.input == Input::KeyPress && static_cast<WPARAM>(binding.code) == virtualKey &&
          Asks(binding.shift, shift) && Asks(binding.control, control) && Asks(binding.alt, alt)) {
        return {&row, &binding};
      }
    }
  }
  return {nullptr, nullptr};
}

const Control& ControlOf(Action action, Where where) {
  for (const Control& row : kControls) {
    if (row.action == action && WorksIn(row, where)) return row;
  }
  // Not reached: every action the code asks for has a row.
  return kControls[0];
}

int32_t ButtonOf(Action action, Where where) {
  for (const Binding& binding : ControlOf(action, where).bindings) {
    if (binding.input == Input::Button) return binding.code;
  }
  // The same value as the left button's code, so callers should ask only about actions that have a
  // button binding.
  return 0;
}

bool ModifiersAsAsked(const Binding& binding, const BYTE keys[256]) {
  // The high bit of a key's byte is set while the key is down.
  auto down = [keys](int code) { return (keys[code] & 0x80) != 0; };
  return Asks(binding.shift, down(DIK_LSHIFT) || down(DIK_RSHIFT)) &&
         Asks(binding.control, down(DIK_LCONTROL) || down(DIK_RCONTROL));
}

bool BindingHeld(const Binding& binding, const BYTE keys[256]) {
  return binding.input == Input::HeldKey && (keys[binding.code] & 0x80) != 0 && ModifiersAsAsked(binding, keys);
}

std::string ControlsHelp() {
  std::string text = "Controls:\n";
  AddHelpLines(text, Where::Editor);
  text += "In the tile picker:\n";
  AddHelpLines(text, Where::Picker);
  return text;
}

void WriteControlsReminder(char* text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  size_t used = 0;
  for (const Control& control : kControls) {
    if (control.reminder == nullptr) continue;
    int written = std::snprintf(text + used, size - used, "%s%s", used == 0 ? "" : "  ", control.reminder);
    // snprintf returns the length it needed, so a result that reaches the room left means the text
    // was cut, with its zero in place. Stopping here also keeps used below size.
    if (written < 0 || static_cast<size_t>(written) >= size - used) return;
    used += static_cast<size_t>(written);
  }
}
