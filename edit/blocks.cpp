/*
 * Turns the two corners of a drag into a rectangle of cells, copies such a rectangle into one
 * shared block, and writes cells back to the level as undo steps. The corners stay in editorState
 * as they were dragged; SelectionRect puts them in order, and copy, cut, clear and fill reach it
 * through NeedSelection. A floating block is just a flag beside copiedBlock: its position comes
 * from the caller, so FloatRect clips it to the level anew on each call and PlaceFloat writes only
 * the cells FloatRect leaves.
 */
#include "edit/blocks.h"

#include "edit/block_clipboard.h"
#include "edit/editor_state.h"
#include "edit/notices.h"
#include "edit/undo_history.h"

CopiedBlock copiedBlock;

namespace {

int32_t Least(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Most(int32_t a, int32_t b) { return a > b ? a : b; }

bool NeedSelection(CellRect* rect) {
  if (SelectionRect(rect)) return true;
  ShowNotice("nothing selected");
  return false;
}

void CopyCells(const CellRect& rect) {
  // The size is set first because the loops take their bounds and the row stride from it: in a
  // block 3 columns wide, column 2 of row 1 goes to index 1 * 3 + 2 = 5, where At() looks for it.
  copiedBlock.columns = rect.Columns();
  copiedBlock.rows = rect.Rows();
  for (int32_t row = 0; row < copiedBlock.rows; ++row) {
    for (int32_t column = 0; column < copiedBlock.columns; ++column) {
      copiedBlock.cells[row * copiedBlock.columns + column] =
          tileMap.GetCell(rect.firstColumn + column, rect.firstRow + row);
    }
  }
}

// Sets every cell of the rectangle to value, as one undo step.
void SetCells(const CellRect& rect, int32_t value) {
  BeginUndoStep();
  for (int32_t row = rect.firstRow; row <= rect.lastRow; ++row) {
    for (int32_t column = rect.firstColumn; column <= rect.lastColumn; ++column) ChangeCell(column, row, value);
  }
  EndUndoStep();
}

}  // namespace

bool SelectionRect(CellRect* rect) {
  if (!editorState.selectionShown) return false;
  // A drag may run left or up from its anchor: from column 9 back to column 4 gives 4 to 9, 6
  // columns.
  rect->firstColumn = Least(editorState.selectionAnchorColumn, editorState.selectionEndColumn);
  rect->lastColumn = Most(editorState.selectionAnchorColumn, editorState.selectionEndColumn);
  rect->firstRow = Least(editorState.selectionAnchorRow, editorState.selectionEndRow);
  rect->lastRow = Most(editorState.selectionAnchorRow, editorState.selectionEndRow);
  return true;
}

void BeginSelection(int32_t column, int32_t row) {
  editorState.blockFloating = false;
  editorState.selectionShown = true;
  editorState.selecting = true;
  editorState.selectionAnchorColumn = column;
  editorState.selectionAnchorRow = row;
  // Puts the end on the anchor; otherwise the new selection would stretch to where the previous
  // one ended.
  FollowSelection(column, row);
}

void FollowSelection(int32_t column, int32_t row) {
  editorState.selectionEndColumn = column;
  editorState.selectionEndRow = row;
}

void EndSelecting() {
  // Only the drag ends here: selectionShown stays set, so the cells remain selected for the keys
  // that follow.
  editorState.selecting = false;
  CellRect rect;
  if (SelectionRect(&rect)) ShowNotice("%d x %d cells selected", rect.Columns(), rect.Rows());
}

void FitSelectionToLevel() {
  if (!editorState.selectionShown) return;
  const int32_t last = tileMap.width - 1;
  // The leftmost corner decides whether anything is left. With last at 19, a selection of columns
  // 22 to 25 goes, while 15 to 25 becomes 15 to 19.
  if (Least(editorState.selectionAnchorColumn, editorState.selectionEndColumn) > last) {
    editorState.selectionShown = false;
    editorState.selecting = false;
    return;
  }
  editorState.selectionAnchorColumn = Least(editorState.selectionAnchorColumn, last);
  editorState.selectionEndColumn = Least(editorState.selectionEndColumn, last);
}

void CopySelection() {
  // Comes before the selection check, so a float ends even when there is nothing to copy.
  editorState.blockFloating = false;
  CellRect rect;
  if (!NeedSelection(&rect)) return;
  CopyCells(rect);
  PutCopiedBlockOnClipboard();
  ShowNotice("%d x %d cells copied", rect.Columns(), rect.Rows());
}

void CutSelection() {
  CellRect rect;
  if (!NeedSelection(&rect)) return;
  // Must come before SetCells, or the block would hold nothing but zeros.
  CopyCells(rect);
  PutCopiedBlockOnClipboard();
  SetCells(rect, 0);
  ShowNotice("%d x %d cells cut", rect.Columns(), rect.Rows());
}

void ClearSelection() {
  CellRect rect;
  if (!NeedSelection(&rect)) return;
  SetCells(rect, 0);
  ShowNotice("%d x %d cells cleared", rect.Columns(), rect.Rows());
}

void FillSelection(int32_t tile) {
  CellRect rect;
  if (!NeedSelection(&rect)) return;
  SetCells(rect, tile);
  ShowNotice("%d x %d cells filled with tile %d", rect.Columns(), rect.Rows(), tile & 0xFF);
}

void FloatCopiedBlock() {
  // Not initialised: the test of why[0] below relies on TakeBlockToPaste writing at least a zero
  // there.
  char why[80];
  const PasteSource source = TakeBlockToPaste(why, sizeof why);
  // Set on either outcome, so a paste that finds no block also ends a float already shown.
  editorState.blockFloating = source != PasteSource::None;
  if (why[0] != '\0') {
    // The clipboard's text is left alone, and the block copied last, if
    // any, floats, in sight: what the user must learn is why the text was
    // no block.
    ShowNotice("clipboard: no block (%s)", why);
  } else if (source == PasteSource::None) {
    ShowNotice("nothing copied yet: select with Shift+drag, Ctrl+C");
  } else {
    ShowNotice("%d x %d cells float: a left click places them", copiedBlock.columns, copiedBlock.rows);
  }
}

bool FloatRect(int32_t column, int32_t row, CellRect* rect) {
  if (!editorState.blockFloating) return false;
  rect->firstColumn = column;
  rect->firstRow = row;
  // Only the right and bottom are clipped, so column and row must not be negative. A block 10
  // columns wide at column 95 of a 100-column level ends at Least(105, 100) - 1 = 99, which leaves
  // 5 columns.
  rect->lastColumn = Least(column + copiedBlock.columns, tileMap.width) - 1;
  rect->lastRow = Least(row + copiedBlock.rows, kLevelRows) - 1;
  return true;
}

void PlaceFloat(int32_t column, int32_t row) {
  CellRect rect;
  if (!FloatRect(column, row, &rect)) return;
  BeginUndoStep();
  for (int32_t r = rect.firstRow; r <= rect.lastRow; ++r) {
    // Subtracting the float's corner turns a level cell into a block cell; as the left and top are
    // not clipped, the first one is (0, 0).
    for (int32_t c = rect.firstColumn; c <= rect.lastColumn; ++c) ChangeCell(c, r, copiedBlock.At(c - column, r - row));
  }
  EndUndoStep();
  if (rect.Columns() == copiedBlock.columns && rect.Rows() == copiedBlock.rows) {
    ShowNotice("%d x %d cells placed", rect.Columns(), rect.Rows());
  } else {
    ShowNotice("%d x %d of %d x %d cells placed: the level ends", rect.Columns(), rect.Rows(), copiedBlock.columns,
               copiedBlock.rows);
  }
}

bool DropFloat() {
  if (!editorState.blockFloating) return false;
  // copiedBlock keeps its cells, so a later paste can float them again.
  editorState.blockFloating = false;
  ShowNotice("floating block dropped");
  return true;
}

bool DropFloatOrSelection() {
  // The float goes first, so with both present the selection takes a second press.
  if (DropFloat()) return true;
  if (!editorState.selectionShown) return false;
  editorState.selectionShown = false;
  editorState.selecting = false;
  ShowNotice("selection dropped");
  return true;
}
