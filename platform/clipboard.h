// The system clipboard's text, for the editor's blocks: handed to the
// backend in use (SDL2's clipboard, or the scripted backend's own). Nothing
// is allocated here; what the backend does is its own.
#pragma once

#include <cstddef>

// Puts text (ended by a zero byte) on the clipboard; false when there is no
// backend or it can't.
bool PutTextOnClipboard(const char* text);

// Copies at most room bytes of the clipboard's text to text and returns the
// whole text's length (0: none), as Backend::ReadClipboardText.
size_t ReadTextOnClipboard(char* text, size_t room);
