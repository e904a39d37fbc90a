// The text of a message box as SDL shows it. SDL's own dialog (on X11)
// makes the box as wide as the longest line and never wraps, so a long
// reason or a way out with a path in it ran off the screen, the command at
// its end unseen. Lines are wrapped here instead.
#pragma once

#include <cstddef>
#include <string>

// About 800 pixels of SDL's dialog font: the box fits a small laptop's screen.
constexpr size_t kBoxLineLength = 90;

// text with each line longer than width broken at the last blank that keeps
// it within width (the blank dropped); a word longer than width stays whole
// on a line of its own. Line breaks already there stay.
std::string WrapBoxText(const char* text, size_t width);
