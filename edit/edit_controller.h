// The per-frame input step: scroll, move the cursor, paint, erase, pick.
#pragma once

void UpdateInput();

// Moves the cursor by the last mouse poll's motion; a move that would leave
// 1..639 x 1..479 is dropped on that axis, not clamped.
void MoveCursor();
