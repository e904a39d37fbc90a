// The text of a message box as the SDL2 backend shows it. SDL's X11 box
// writes each line of its text in one line, however long, and the editor's
// notices run to a few hundred characters, so a box would reach past the
// screen and hide the end of its sentence; the text is broken into lines
// at blanks first. Windows' own box breaks lines itself and takes the same
// text.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kMessageLineCharacters = 90;

// text with a line break in place of the blank before each word that would
// take a line past width characters; line breaks already there stay, and a
// word longer than width has a line of its own.
std::string WrapMessageText(const char* text, size_t width = kMessageLineCharacters);
