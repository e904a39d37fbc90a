// The editor's controls, in one table: every key, button and wheel action it
// answers to, with the keys as users read them, what it does and where it
// works. The window procedure, the edit controller and the tile picker look
// their inputs up here; `editor --help`, the status line's reminder and the
// launcher's list are written from it, and a test holds the README, the
// Windows README and the manual page to it. A new control is a new row (and,
// for a new action, a new Action and the code that carries it out).
//
// Keys are named by the kit's key mapping below it: virtual keys for key
// presses, keyboard-state bytes for keys read while held (platform/keys.h).
// The platform layer reads nothing of this table; the one control a backend
// carries out itself, Alt+Enter, is tied to its row by a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dinput.h"
#include "platform/win32.h"

enum class Action : uint8_t {
  MoveCursor,
  Paint,
  Erase,
  PickUp,
  Select,      // with Shift held
  PlaceBlock,  // while a block floats
  DropBlock,   // while a block floats
  OpenPicker,
  JumpByOverview,  // a click on the overview, and a drag along it
  WheelScroll,
  Scroll,      // while held, one column a frame, the binding's step the direction
  StepScroll,  // one column a press
  JumpToEnd,   // step -1 the first columns, +1 the last
  PageScroll,  // 19 columns a press
  Copy,
  Cut,
  Paste,
  Clear,
  Fill,
  InsertColumns,
  DeleteColumns,
  Undo,
  Redo,
  ToggleStatusLine,
  ToggleOverview,
  Drop,  // a floating block, else the selection; with neither, the next row
  Quit,
  ToggleFullScreen,  // carried out by the display backend
  PickTile,
  ClosePicker,
};

enum class Input : uint8_t {
  None,
  Motion,    // the mouse's motion
  Button,    // code: the mouse button, 0 left, 1 right, 2 middle
  Wheel,     // step: columns a notch
  HeldKey,   // code: the key's byte in the keyboard state, read every frame
  KeyPress,  // code: the virtual key of its key-down message
};

// What a binding asks of a modifier key.
enum class Modifier : uint8_t { Either, Held, NotHeld };

struct Binding {
  Input input = Input::None;
  int32_t code = 0;
  Modifier shift = Modifier::Either;
  Modifier control = Modifier::Either;
  // The editor never sees keys pressed with Alt (they are the system's); only
  // a backend's own control asks for it.
  Modifier alt = Modifier::Either;
  int32_t step = 0;
};

// Where a control works: in the editor's own frames, in the tile picker, or both.
enum class Where : uint8_t { Editor, Picker, Everywhere };

constexpr int kBindingsPerControl = 2;

struct Control {
  Action action;
  Where where;
  const char* keys;  // as the documents name them
  const char* does;  // one short line, for --help
  // Its words in the status line's reminder of the keys, or nullptr.
  const char* reminder;
  Binding bindings[kBindingsPerControl];
};

// In the order --help lists them. Where two rows take the same input, the
// first that works where the user is wins.
inline constexpr Control kControls[] = {
    {Action::MoveCursor, Where::Everywhere, "mouse", "moves the cursor", nullptr, {{.input = Input::Motion}}},
    {Action::Paint,
     Where::Editor,
     "left button over the level",
     "paints the selected tile, a drag its whole line",
     nullptr,
     {{.input = Input::Button, .code = 0}}},
    {Action::Erase,
     Where::Editor,
     "right button over the level",
     "erases (tile 0), a drag its whole line",
     nullptr,
     {{.input = Input::Button, .code = 1}}},
    {Action::PickUp,
     Where::Editor,
     "middle button over the level",
     "picks up the tile under the cursor",
     nullptr,
     {{.input = Input::Button, .code = 2}}},
    {Action::Select,
     Where::Editor,
     "Shift+left button",
     "selects the cells from the press to the cursor",
     nullptr,
     {{.input = Input::Button, .code = 0, .shift = Modifier::Held}}},
    {Action::PlaceBlock,
     Where::Editor,
     "left button, block floating",
     "places the floating block, which floats on",
     nullptr,
     {{.input = Input::Button, .code = 0}}},
    {Action::DropBlock,
     Where::Editor,
     "right button, block floating",
     "drops the floating block",
     nullptr,
     {{.input = Input::Button, .code = 1}}},
    {Action::OpenPicker,
     Where::Editor,
     "left button on the box",
     "opens the tile picker (box at the top right)",
     nullptr,
     {{.input = Input::Button, .code = 0}}},
    {Action::JumpByOverview,
     Where::Editor,
     "left button on the overview",
     "scrolls the view there; a drag follows the cursor",
     nullptr,
     {{.input = Input::Button, .code = 0}}},
    {Action::WheelScroll,
     Where::Editor,
     "mouse wheel",
     "scrolls 3 columns a notch",
     nullptr,
     {{.input = Input::Wheel, .step = 3}}},
    {Action::Scroll,
     Where::Editor,
     "left / right arrow keys",
     "scroll one column a frame while held",
     nullptr,
     {{.input = Input::HeldKey, .code = DIK_RIGHT, .shift = Modifier::NotHeld, .step = 1},
      {.input = Input::HeldKey, .code = DIK_LEFT, .shift = Modifier::NotHeld, .step = -1}}},
    {Action::StepScroll,
     Where::Editor,
     "Shift+Left / Shift+Right",
     "scroll one column a press",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_LEFT, .shift = Modifier::Held, .step = -1},
      {.input = Input::KeyPress, .code = VK_RIGHT, .shift = Modifier::Held, .step = 1}}},
    {Action::JumpToEnd,
     Where::Editor,
     "Home / End",
     "show the first / the last 19 columns",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_HOME, .step = -1}, {.input = Input::KeyPress, .code = VK_END, .step = 1}}},
    {Action::PageScroll,
     Where::Editor,
     "Page Up / Page Down",
     "scroll 19 columns left / right",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_PRIOR, .step = -1},
      {.input = Input::KeyPress, .code = VK_NEXT, .step = 1}}},
    {Action::Copy,
     Where::Editor,
     "Ctrl+C",
     "copies the selected cells",
     nullptr,
     {{.input = Input::KeyPress, .code = 'C', .control = Modifier::Held}}},
    {Action::Cut,
     Where::Editor,
     "Ctrl+X",
     "copies the selected cells and clears them",
     nullptr,
     {{.input = Input::KeyPress, .code = 'X', .control = Modifier::Held}}},
    {Action::Paste,
     Where::Editor,
     "Ctrl+V",
     "floats the copied block at the cursor",
     nullptr,
     {{.input = Input::KeyPress, .code = 'V', .control = Modifier::Held}}},
    {Action::Clear,
     Where::Editor,
     "Delete",
     "clears the selected cells (tile 0)",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_DELETE, .control = Modifier::NotHeld}}},
    {Action::Fill,
     Where::Editor,
     "F",
     "fills the selected cells with the selected tile",
     nullptr,
     {{.input = Input::KeyPress, .code = 'F', .control = Modifier::NotHeld}}},
    {Action::InsertColumns,
     Where::Editor,
     "Insert or Ctrl+I",
     "inserts an empty column, or the selection's width",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_INSERT, .shift = Modifier::NotHeld, .control = Modifier::NotHeld},
      {.input = Input::KeyPress, .code = 'I', .control = Modifier::Held}}},
    {Action::DeleteColumns,
     Where::Editor,
     "Ctrl+Delete",
     "deletes the cursor's column, or the selection's",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_DELETE, .control = Modifier::Held}}},
    {Action::ToggleStatusLine,
     Where::Editor,
     "F1",
     "shows or hides the status line",
     "F1 hides this",
     {{.input = Input::KeyPress, .code = VK_F1}}},
    {Action::ToggleOverview,
     Where::Editor,
     "F2",
     "shows or hides the overview of the whole level",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_F2}}},
    {Action::Undo,
     Where::Editor,
     "Ctrl+Z",
     "undoes the latest stroke or edit",
     "Ctrl+Z undoes",
     {{.input = Input::KeyPress, .code = 'Z', .shift = Modifier::NotHeld, .control = Modifier::Held}}},
    {Action::Redo,
     Where::Editor,
     "Ctrl+Y or Ctrl+Shift+Z",
     "redoes the step undone last",
     nullptr,
     {{.input = Input::KeyPress, .code = 'Y', .control = Modifier::Held},
      {.input = Input::KeyPress, .code = 'Z', .shift = Modifier::Held, .control = Modifier::Held}}},
    {Action::Drop,
     Where::Editor,
     "Esc",
     "drops a floating block, else the selection",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_ESCAPE}}},
    {Action::Quit,
     Where::Editor,
     "Esc or F12",
     "saves the level and quits",
     "Esc saves and quits",
     {{.input = Input::KeyPress, .code = VK_ESCAPE}, {.input = Input::KeyPress, .code = VK_F12}}},
    {Action::PickTile,
     Where::Picker,
     "left button on a tile",
     "picks it (tiles 1 to 255) and closes the picker",
     nullptr,
     {{.input = Input::Button, .code = 0}}},
    {Action::ClosePicker,
     Where::Picker,
     "Esc",
     "closes the picker, keeping the selected tile",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_ESCAPE}}},
    {Action::Quit,
     Where::Picker,
     "F12",
     "closes the picker, saves the level and quits",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_F12}}},
    {Action::ToggleFullScreen,
     Where::Everywhere,
     "Alt+Enter",
     "switches between window and full screen",
     nullptr,
     {{.input = Input::KeyPress, .code = VK_RETURN, .alt = Modifier::Held}}},
};

// A key press found in the table: the row and which of its bindings.
struct KeyControl {
  const Control* control;
  const Binding* binding;
};

// The first control working `where` (Editor or Picker) whose key-press
// binding is this virtual key with Shift, Ctrl and Alt as they were, or with
// `after` the next one after that row; {nullptr, nullptr} for none. A control
// that finds nothing to do passes the key on to the next row that takes it.
KeyControl FindKeyControl(WPARAM virtualKey, bool shift, bool control, bool alt, Where where,
                          const Control* after = nullptr);

// The first row of the action working `where`. Every action has a row.
const Control& ControlOf(Action action, Where where = Where::Editor);

// The mouse button of the action's first button binding.
int32_t ButtonOf(Action action, Where where = Where::Editor);

// Whether a held-key binding's key is down in the keyboard state, with Shift
// and Ctrl as it asks.
bool BindingHeld(const Binding& binding, const BYTE keys[256]);
// Whether Shift and Ctrl are in the keyboard state as the binding asks.
bool ModifiersAsAsked(const Binding& binding, const BYTE keys[256]);

// The controls for --help: those of the editor's frames, then those of the
// tile picker, a line each.
std::string ControlsHelp();

// Writes the status line's reminder of the keys, from the rows that have one,
// into text (size bytes, cut to fit); nothing is allocated.
void WriteControlsReminder(char* text, size_t size);
