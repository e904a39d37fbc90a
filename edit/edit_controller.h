// The per-frame input step: scroll, move the cursor, paint, erase, pick; and
// the editing keys that come as key-down messages.
#pragma once

#include "platform/win32.h"

void UpdateInput();

// Polls the mouse into the editor state, from where the cursor stands.
HRESULT PollEditorMouse();

// Moves the cursor by the last mouse poll's motion; a move that would leave
// 1..639 x 1..479 stops at the edge, each axis on its own.
void MoveCursor();

// One key-down message: Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo, Home,
// End, Page Up and Page Down jump, Shift+Left and Shift+Right step one
// column, F1 shows or hides the status line. Other keys do nothing here.
void HandleEditKey(WPARAM virtualKey, bool shift, bool control);
