// Blocks of cells: the selection a Shift+drag makes, the block Ctrl+C and
// Ctrl+X copy, and the floating block Ctrl+V makes of it, which a left click
// places. Each change of the level is one undo step, and each of these says
// what it did, or why it did nothing, on the notice line (edit/notices.h).
#pragma once

#include <cstdint>

#include "level/level_settings.h"
#include "level/tile_map.h"

// A rectangle of level cells, both corners included.
struct CellRect {
  int32_t firstColumn = 0;
  int32_t firstRow = 0;
  int32_t lastColumn = 0;
  int32_t lastRow = 0;

  int32_t Columns() const { return lastColumn - firstColumn + 1; }
  int32_t Rows() const { return lastRow - firstRow + 1; }
};

// The block last copied: `rows` rows of `columns` tile numbers, row after
// row; a plain record, so that it can be written out as text a row a line.
// Room for the widest level, reserved once.
struct CopiedBlock {
  int32_t columns = 0;  // 0: nothing copied yet
  int32_t rows = 0;
  uint8_t cells[kMaxLevelWidth * kLevelRows] = {};

  uint8_t At(int32_t column, int32_t row) const { return cells[row * columns + column]; }
};

extern CopiedBlock copiedBlock;

// The selection within the level, or false when there is none.
bool SelectionRect(CellRect* rect);
// A Shift+press on a level cell: a new selection of that cell, which the
// drag then stretches; a floating block is dropped.
void BeginSelection(int32_t column, int32_t row);
void FollowSelection(int32_t column, int32_t row);
// The drag is over: says how many cells it selected.
void EndSelecting();
// After the width changed: the selection keeps to the level, and goes when
// none of it is left.
void FitSelectionToLevel();

// Ctrl+C, Ctrl+X, Delete and F on the selection; without one they say so.
// Ctrl+C ends a floating block. Ctrl+C and Ctrl+X put the block on the
// system clipboard too.
void CopySelection();
void CutSelection();
void ClearSelection();
void FillSelection(int32_t tile);

// Ctrl+V: the clipboard's block floats, else the block copied last
// (edit/block_clipboard.h); a new float in place of one floating.
void FloatCopiedBlock();
// The cells the floating block covers with its top-left cell at (column,
// row): the part within the level. False when nothing floats.
bool FloatRect(int32_t column, int32_t row, CellRect* rect);
// A left click: the floating block replaces the cells under it, its empty
// cells included; the parts past the level's last column or row are left
// off. It goes on floating.
void PlaceFloat(int32_t column, int32_t row);
// Esc: drops a floating block, or else the selection; false when there is
// neither. The right button drops a floating block.
bool DropFloatOrSelection();
bool DropFloat();
