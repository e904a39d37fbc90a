// Undo and redo. An undo step is everything one stroke or one block edit
// changed: each cell that ended up holding another value, with the value it
// held before; or columns inserted or deleted, with the cells of the deleted
// ones. The history lives in storage reserved once, 16 MiB for up to
// 4,194,304 changed cells in up to 65,536 steps; when a new step doesn't
// fit, the oldest steps are dropped whole, oldest first, so at least the
// last 64 edits across the widest level and far more than 1,000 ordinary
// ones can be undone.
#pragma once

#include <cstdint>

// Opens a step, unless one is open: the changes up to EndUndoStep belong to it.
void BeginUndoStep();
bool UndoStepOpen();
// Sets the level cell, noting its old value in the open step. A cell set to
// the value it holds is no change.
void ChangeCell(int32_t column, int32_t row, int32_t value);
// Closes the open step. A step that changed nothing is dropped, and a step
// that changed something drops the steps that could have been redone (a
// step bigger than the whole history is kept by none). Returns whether it
// changed something.
bool EndUndoStep();

// Inserts count empty columns before column at, or deletes the count
// columns from column at on, and records that as a step of its own (an open
// step is closed first); the level's width follows. The caller keeps the
// width within its limits. False, with nothing changed, when the tile map
// has no room.
bool InsertColumnsStep(int32_t at, int32_t count);
bool DeleteColumnsStep(int32_t at, int32_t count);

// The columns of the cells an undo or a redo changed (for columns inserted
// or deleted, the first of them), seen from the view of
// `viewColumns` columns from `viewFirst`.
struct ChangedColumns {
  int32_t leftmost;
  bool anyInView;
};

// Takes back the latest step (an open step is closed first), or does the
// step undone last again. False when there is none.
bool UndoStep(int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed);
bool RedoStep(int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed);

// Forgets every step; with limits above 0, tests lower the bounds (never
// past the reserved storage).
void ResetUndoHistory(int32_t cellLimit = 0, int32_t stepLimit = 0);
