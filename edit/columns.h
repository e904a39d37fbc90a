// Whole columns: Insert (or Ctrl+I) inserts empty columns before the column
// under the cursor, or as many as the selection is wide before its first
// column; Ctrl+Delete deletes the selection's columns, or the column under
// the cursor. The columns after them move along, and the level becomes
// wider or narrower, within 19 and 5453 columns. Each is one undo step,
// which the width follows, and each says on the notice line what it did or
// why it did nothing.
#pragma once

#include <cstdint>

// cursorColumn: the level column under the cursor, or -1 when the cursor is
// outside the view.
void InsertColumnsAt(int32_t cursorColumn);
void DeleteColumnsAt(int32_t cursorColumn);

// After the width changed: the view and the selection keep to the level.
void KeepToLevel();
