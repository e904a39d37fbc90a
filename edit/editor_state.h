// The editing state shared by the input devices, the edit controller, the
// tile picker, the renderer and the application shell; the screen geometry
// they agree on is edit/screen_geometry.h.
#pragma once

#include <cstdint>

#include "edit/screen_geometry.h"
#include "platform/dinput.h"

struct EditorState {
  int32_t cursorX = 50;
  int32_t cursorY = 50;
  int32_t scrollColumn = 0;
  int32_t scrollRow = 0;
  int32_t selectedTiles[3] = {1, 2, 3};
  int32_t activeSlot = 0;
  BYTE keyboardState[256] = {};
  DIMOUSESTATE mouseState = {};
  // From a pick until a poll sees button 0 up: the press that picked a tile
  // must not go on to paint it into the level.
  bool pickPressHeld = false;
  // A stroke: from the first frame a button paints or erases until a poll
  // sees both up. The cell under the cursor in the last frame (outside the
  // view too), and whether each button was held there in the stroke, so that
  // a drag is a line, also one that leaves the view and comes back.
  bool strokeOpen = false;
  int32_t strokeColumn = 0;
  int32_t strokeRow = 0;
  bool paintHeld = false;
  bool eraseHeld = false;
  // After an undo or a block edit during a stroke, a selection's press, or a
  // press that placed or dropped a floating block: the buttons do nothing
  // until both are up.
  bool buttonsResting = false;
  // The selection, in level cells: from the anchor, where the Shift+press
  // was, to the end, both included; selecting while that press is held.
  bool selectionShown = false;
  bool selecting = false;
  int32_t selectionAnchorColumn = 0;
  int32_t selectionAnchorRow = 0;
  int32_t selectionEndColumn = 0;
  int32_t selectionEndRow = 0;
  // The copied block floats with its top-left cell on the cell under the
  // cursor, until it is dropped (edit/blocks.h).
  bool blockFloating = false;
  // An Esc dropped a floating block or the selection: its key repeats quit
  // nothing.
  bool escapeUsedForDrop = false;
  // Wheel motion short of a notch.
  int32_t wheelRest = 0;
  // The picker used an Esc: its key repeats close nothing.
  bool escapeUsedByPicker = false;
  bool statusLineShown = false;
  // The overview of the whole level under the view (F2), and a left press
  // on it still held: the view follows the cursor along it.
  bool overviewShown = false;
  bool overviewDragging = false;
  bool appActive = false;
};

extern EditorState editorState;
