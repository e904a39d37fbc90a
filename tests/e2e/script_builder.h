// A script for the scripted backend that knows where the cursor is, so that
// a test names view cells instead of motions. The cursor starts at (50, 50),
// in view cell (1, 1).
#pragma once

#include <algorithm>
#include <string>

namespace e2e {

struct Script {
  std::string text;
  int x = 50;
  int y = 50;

  // The cursor to screen point (toX, toY), and a frame that polls the move
  // (a key's message comes before it).
  Script& ToPoint(int toX, int toY) {
    text += "move " + std::to_string(toX - x) + " " + std::to_string(toY - y) + "\nwait 1\n";
    x = toX;
    y = toY;
    return *this;
  }
  // The cursor to the middle of view cell (column, row), row 12 below the view.
  Script& To(int column, int row) { return ToPoint(column * 32 + 16, row * 32 + 16); }
  Script& Line(const std::string& line) {
    text += line + "\n";
    return *this;
  }
  // A key press and the frame after it.
  Script& Key(const std::string& key) { return Line("key " + key).Line("wait 1"); }
  Script& Click(int button) { return Line("click " + std::to_string(button)).Line("wait 2"); }
  // Shift+drag from the cursor by (dx, dy), held there for frames frames;
  // the cursor stops at the screen's edges.
  Script& HoldSelectionBy(int dx, int dy, int frames) {
    Line("keys LSHIFT").Line("press 0").Line("wait 1");
    Line("move " + std::to_string(dx) + " " + std::to_string(dy)).Line("wait " + std::to_string(frames));
    x = std::clamp(x + dx, 1, 639);
    y = std::clamp(y + dy, 1, 479);
    return Line("release 0").Line("keys").Line("wait 1");
  }
  // Shift+drag from one view cell to another, both in view.
  Script& Select(int column, int row, int toColumn, int toRow) {
    To(column, row).Line("keys LSHIFT").Line("press 0").Line("wait 1");
    To(toColumn, toRow).Line("wait 1");
    return Line("release 0").Line("keys").Line("wait 1");
  }
};

}  // namespace e2e
