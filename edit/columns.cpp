#include "edit/columns.h"

#include <string>

#include "edit/blocks.h"
#include "edit/editor_state.h"
#include "edit/notices.h"
#include "edit/undo_history.h"
#include "level/level_settings.h"
#include "level/settings_save.h"
#include "level/tile_map.h"

namespace {

// The selection's columns, else the column under the cursor; false, said,
// when there is neither.
bool ColumnsToChange(int32_t cursorColumn, int32_t* first, int32_t* count) {
  CellRect rect;
  if (SelectionRect(&rect)) {
    *first = rect.firstColumn;
    *count = rect.Columns();
    return true;
  }
  if (cursorColumn < 0) {
    ShowNotice("point at a column of the level, or select some");
    return false;
  }
  *first = cursorColumn;
  *count = 1;
  return true;
}

const char* ColumnWord(int32_t count) { return count == 1 ? "column" : "columns"; }

// The save writes a new width into length.txt: when it can't, the width
// stays, and the user knows now rather than at the save.
bool WidthCanChange() {
  const std::string problem = SettingsWidthProblem();
  if (problem.empty()) return true;
  ShowNotice("%s, so the width can't change", problem.c_str());
  return false;
}

}  // namespace

void KeepToLevel() {
  const int32_t last = tileMap.width - kViewColumns;
  if (editorState.scrollColumn > last) editorState.scrollColumn = last < 0 ? 0 : last;
  FitSelectionToLevel();
}

void InsertColumnsAt(int32_t cursorColumn) {
  int32_t first = 0, count = 0;
  if (!ColumnsToChange(cursorColumn, &first, &count)) return;
  if (int64_t{tileMap.width} + count > kMaxLevelWidth) {
    ShowNotice("the level can't be wider than %d columns", kMaxLevelWidth);
    return;
  }
  if (!WidthCanChange()) return;
  if (!InsertColumnsStep(first, count)) return;
  // The selection stays where it was, on the new empty columns, so that a
  // second press makes room there again and the room made is in sight.
  KeepToLevel();
  ShowNotice("%d %s inserted before column %d", count, ColumnWord(count), first);
}

void DeleteColumnsAt(int32_t cursorColumn) {
  int32_t first = 0, count = 0;
  if (!ColumnsToChange(cursorColumn, &first, &count)) return;
  if (tileMap.width - count < kMinLevelWidth) {
    ShowNotice("the level can't be narrower than %d columns", kMinLevelWidth);
    return;
  }
  if (!WidthCanChange()) return;
  if (!DeleteColumnsStep(first, count)) return;
  // Its cells are gone.
  editorState.selectionShown = false;
  editorState.selecting = false;
  KeepToLevel();
  if (count == 1) {
    ShowNotice("column %d deleted", first);
  } else {
    ShowNotice("columns %d to %d deleted", first, first + count - 1);
  }
}
