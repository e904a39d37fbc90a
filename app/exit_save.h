// The save that ends a run, made at most once whichever way the run ends:
// the window's destruction or a lost display.
#pragma once

// Saves the level. Returns null on success (or when there is nothing to
// save), else the report naming the rescue file.
const char* SaveLevelAtExit();
// Whether the exit save has begun; a second one must not be made.
bool ExitSaveStarted();
