// The per-frame input step: scroll, move the cursor, paint, erase, pick; and
// the editing keys that come as key-down messages.
#pragma once

#include "edit/controls.h"
#include "platform/win32.h"

void UpdateInput();

// Polls the mouse into the editor state, from where the cursor stands.
HRESULT PollEditorMouse();

// Moves the cursor by the last mouse poll's motion; a move that would leave
// 1..639 x 1..479 stops at the edge, each axis on its own.
void MoveCursor();

// Carries out the editing control of a key-down message (edit/controls.h),
// with the binding that matched: undo, redo, the jumps and steps of the view,
// the status line. False for a control it does not carry out, or one that
// finds nothing to do, so that the key goes on to the next row.
bool HandleEditKey(const Control& control, const Binding& binding);
