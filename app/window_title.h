// The window's title names the level and its folder, so that two editors
// on two levels can be told apart in the task bar: "vmr.lvl in
// ~/levels/forest - Quillmoor", with "*" in front while the level differs
// from its file, that is while it has changes the save at the end will
// write. Every title ends in "Quillmoor", so window managers' rules that
// match that name still match.
#pragma once

#include <string>

#include "platform/win32.h"

// The title for the level file name (relative to the current folder), with
// or without the mark.
std::string LevelWindowTitle(const char* levelFileName, bool changed);

// At start-up, right after the level file is read into the tile map:
// remembers those cells and makes both titles, so that a frame only compares.
void RememberSavedLevel(HWND window, const char* levelFileName);

// Puts the title with or without the mark in the window when that changed;
// once a frame, allocating nothing.
void NoteTitleChanges();
