#include "edit/undo_history.h"

#include <cstring>

#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

constexpr int32_t kMostCells = kMaxLevelWidth * kLevelRows;  // 65,436: fits in 16 bits
constexpr int32_t kHistoryCells = 4 * 1024 * 1024;           // 16 MiB of changes
constexpr int32_t kHistorySteps = 65536;

// A change is the cell's index in the tile map and a value, 8 bits each
// above and below: undoing swaps the value with the cell's, so the same
// record then redoes.
uint32_t Pack(int32_t index, uint8_t value) { return static_cast<uint32_t>(index) << 8 | value; }

enum StepKind : uint8_t { kCellStep, kInsertStep, kDeleteStep };

// A cell step's changes are cells; a delete step's are the deleted cells,
// each by its place in the deleted block (row after row) and its value; an
// insert step has none.
struct Step {
  int32_t start;  // in the ring of changes
  int32_t count;
  int32_t column;   // columns steps: the first column
  int16_t columns;  // and how many (at most 5453)
  StepKind kind;
};
static_assert(sizeof(Step) == 16, "a step is 16 bytes: 1 MiB for 65,536 of them");

// Reserved with the program, zero-filled, so nothing is allocated while
// editing and pages nobody has written to cost no memory.
uint32_t historyChanges[kHistoryCells];
Step historySteps[kHistorySteps];
// The open step: each cell once, with the value it held when the step
// opened, and a bit per cell that says it is there.
uint32_t openChanges[kMostCells];
uint8_t openMarks[(kMostCells + 7) / 8];

struct UndoHistory {
  int32_t cellLimit = kHistoryCells;
  int32_t stepLimit = kHistorySteps;
  int32_t firstStep = 0;  // the oldest step, in the ring of steps
  int32_t stepCount = 0;  // steps kept, those that can be redone included
  int32_t undoable = 0;   // of those, the ones that can be undone
  int32_t cellsKept = 0;  // changes in the kept steps

  bool open = false;
  int32_t openCount = 0;
};

UndoHistory history;

Step& StepAt(int32_t position) { return historySteps[(history.firstStep + position) % history.stepLimit]; }

bool Marked(int32_t index) { return (openMarks[index >> 3] & (1u << (index & 7))) != 0; }

void DropOldestStep() {
  history.cellsKept -= historySteps[history.firstStep].count;
  history.firstStep = (history.firstStep + 1) % history.stepLimit;
  --history.stepCount;
  --history.undoable;
}

// Drops the steps that could have been redone, then as many of the oldest
// as the new step of count changes needs; false when it can't fit at all,
// and then no step is left, since the older ones can't be undone past it.
bool MakeRoomForStep(int32_t count) {
  for (int32_t i = history.undoable; i < history.stepCount; ++i) history.cellsKept -= StepAt(i).count;
  history.stepCount = history.undoable;
  while (history.stepCount > 0 &&
         (history.stepCount == history.stepLimit || history.cellsKept + count > history.cellLimit)) {
    DropOldestStep();
  }
  return count <= history.cellLimit;
}

// The ring position after the newest step.
int32_t NextStart() {
  if (history.stepCount == 0) return 0;
  const Step& last = StepAt(history.stepCount - 1);
  return (last.start + last.count) % history.cellLimit;
}

void AppendStep(const Step& step) {
  StepAt(history.stepCount) = step;
  ++history.stepCount;
  history.undoable = history.stepCount;
  history.cellsKept += step.count;
}

void NoteColumns(int32_t column, int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed) {
  if (column < changed->leftmost) changed->leftmost = column;
  if (column >= viewFirst && column < viewFirst + viewColumns) changed->anyInView = true;
}

void FollowWidth() { levelSettings.width = tileMap.width; }

// Puts the deleted cells of a delete step back into its columns, inserted
// empty before.
void RestoreDeletedCells(const Step& step) {
  for (int32_t i = 0; i < step.count; ++i) {
    uint32_t change = historyChanges[(step.start + i) % history.cellLimit];
    int32_t place = static_cast<int32_t>(change >> 8);
    tileMap.SetCell(step.column + place % step.columns, place / step.columns, static_cast<int32_t>(change & 0xFF));
  }
}

// Undoes (or redoes) a columns step: the columns an insert made go, or the
// columns a delete took come back with their cells.
void SwapColumns(const Step& step, bool undo, int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed) {
  changed->leftmost = tileMap.width;
  changed->anyInView = false;
  bool insert = (step.kind == kInsertStep) != undo;
  if (insert) {
    tileMap.InsertColumns(step.column, step.columns);
    if (step.kind == kDeleteStep) RestoreDeletedCells(step);
  } else {
    tileMap.DeleteColumns(step.column, step.columns);
  }
  FollowWidth();
  NoteColumns(step.column, viewFirst, viewColumns, changed);
}

// Swaps each change of the step with the cell it names.
void SwapStep(const Step& step, bool undo, int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed) {
  if (step.kind != kCellStep) return SwapColumns(step, undo, viewFirst, viewColumns, changed);
  changed->leftmost = tileMap.width;
  changed->anyInView = false;
  for (int32_t i = 0; i < step.count; ++i) {
    uint32_t& change = historyChanges[(step.start + i) % history.cellLimit];
    int32_t index = static_cast<int32_t>(change >> 8);
    uint8_t held = tileMap.cells[index];
    tileMap.cells[index] = static_cast<uint8_t>(change & 0xFF);
    change = Pack(index, held);
    NoteColumns(index % tileMap.width, viewFirst, viewColumns, changed);
  }
}

}  // namespace

void BeginUndoStep() {
  if (history.open) return;
  history.open = true;
  history.openCount = 0;
}

bool UndoStepOpen() { return history.open; }

void ChangeCell(int32_t column, int32_t row, int32_t value) {
  uint8_t now = tileMap.GetCell(column, row);
  uint8_t next = static_cast<uint8_t>(value);
  if (now == next) return;
  int32_t index = column + row * tileMap.width;
  if (history.open && !Marked(index)) {
    openMarks[index >> 3] = static_cast<uint8_t>(openMarks[index >> 3] | (1u << (index & 7)));
    openChanges[history.openCount++] = Pack(index, now);
  }
  tileMap.SetCell(column, row, value);
}

bool EndUndoStep() {
  if (!history.open) return false;
  history.open = false;
  // Cells that came back to the value they held are no change.
  int32_t count = 0;
  for (int32_t i = 0; i < history.openCount; ++i) {
    uint32_t change = openChanges[i];
    int32_t index = static_cast<int32_t>(change >> 8);
    openMarks[index >> 3] = static_cast<uint8_t>(openMarks[index >> 3] & ~(1u << (index & 7)));
    if (tileMap.cells[index] != (change & 0xFF)) openChanges[count++] = change;
  }
  if (count == 0) return false;
  // Kept or not, the change is made: a step too big for the history only
  // can't be undone.
  if (!MakeRoomForStep(count)) return true;
  int32_t start = NextStart();
  for (int32_t i = 0; i < count; ++i) historyChanges[(start + i) % history.cellLimit] = openChanges[i];
  AppendStep(Step{start, count, 0, 0, kCellStep});
  return true;
}

bool InsertColumnsStep(int32_t at, int32_t count) {
  EndUndoStep();
  if (!tileMap.InsertColumns(at, count)) return false;
  FollowWidth();
  if (MakeRoomForStep(0)) AppendStep(Step{NextStart(), 0, at, static_cast<int16_t>(count), kInsertStep});
  return true;
}

bool DeleteColumnsStep(int32_t at, int32_t count) {
  EndUndoStep();
  if (at < 0 || count <= 0 || int64_t{at} + count > tileMap.width) return false;
  const int32_t cells = count * kLevelRows;
  if (MakeRoomForStep(cells)) {
    int32_t start = NextStart();
    for (int32_t row = 0; row < kLevelRows; ++row) {
      for (int32_t column = 0; column < count; ++column) {
        int32_t place = row * count + column;
        historyChanges[(start + place) % history.cellLimit] = Pack(place, tileMap.GetCell(at + column, row));
      }
    }
    AppendStep(Step{start, cells, at, static_cast<int16_t>(count), kDeleteStep});
  }
  tileMap.DeleteColumns(at, count);
  FollowWidth();
  return true;
}

bool UndoStep(int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed) {
  EndUndoStep();
  if (history.undoable == 0) return false;
  --history.undoable;
  SwapStep(StepAt(history.undoable), true, viewFirst, viewColumns, changed);
  return true;
}

bool RedoStep(int32_t viewFirst, int32_t viewColumns, ChangedColumns* changed) {
  if (history.open || history.undoable == history.stepCount) return false;
  SwapStep(StepAt(history.undoable), false, viewFirst, viewColumns, changed);
  ++history.undoable;
  return true;
}

void ResetUndoHistory(int32_t cellLimit, int32_t stepLimit) {
  EndUndoStep();
  history.cellLimit = cellLimit > 0 && cellLimit < kHistoryCells ? cellLimit : kHistoryCells;
  history.stepLimit = stepLimit > 0 && stepLimit < kHistorySteps ? stepLimit : kHistorySteps;
  history.firstStep = 0;
  history.stepCount = 0;
  history.undoable = 0;
  history.cellsKept = 0;
}
