/*
 * Builds both titles of a level once, then picks between them by comparing cells.
 * RememberSavedLevel must run first: it copies the cells and keeps the window, without which
 * NoteTitleChanges does nothing. Later calls touch the window only when the answer flips.
 */
#include "app/window_title.h"

#include <cstring>
#include <vector>

#include "level/file_names.h"
#include "level/tile_map.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"

namespace {

struct WindowTitles {
  HWND window = nullptr;
  std::vector<uint8_t> savedCells;
  std::string plain, marked;
  bool shown = false;
  bool markShown = false;
};

WindowTitles titles;

constexpr char kProgramTitle[] = "Quillmoor";

}  // namespace

std::string LevelWindowTitle(const char* levelFileName, bool changed) {
  const std::string name = levelFileName;
  // Walks back to just after the last separator: "a/b/vmr.lvl" stops at 4, and a bare name at 0.
  size_t start = name.size();
  while (start > 0 && !IsPathSeparator(name[start - 1])) --start;
  // Control bytes of a name are shown, not passed to the window manager.
  std::string title = ShowForMessage(name.substr(start), std::string::npos) + " in " +
                      ShowForMessage(ShowFolderForUser(FolderOfPath(name)), std::string::npos) + " - " + kProgramTitle;
  return changed ? "*" + title : title;
}

void RememberSavedLevel(HWND window, const char* levelFileName) {
  titles.window = window;
  titles.savedCells.assign(tileMap.cells, tileMap.cells + tileMap.cellCount);
  titles.plain = LevelWindowTitle(levelFileName, false);
  titles.marked = LevelWindowTitle(levelFileName, true);
  // Makes the next NoteTitleChanges set the text even if the mark is unchanged.
  titles.shown = false;
}

void NoteTitleChanges() {
  if (titles.window == nullptr || tileMap.cells == nullptr) return;
  size_t count = titles.savedCells.size();
  // The sizes are compared first, so memcmp never reads past a map of another size.
  bool changed = count != static_cast<size_t>(tileMap.cellCount) ||
                 std::memcmp(tileMap.cells, titles.savedCells.data(), count) != 0;
  if (titles.shown && changed == titles.markShown) return;
  SetWindowTextA(titles.window, changed ? titles.marked.c_str() : titles.plain.c_str());
  titles.shown = true;
  titles.markShown = changed;
}
