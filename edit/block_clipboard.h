// Blocks between levels: Ctrl+C and Ctrl+X put the copied block on the
// system clipboard as text (edit/block_text.h), so that another editor, on
// another level, pastes it, and a text editor shows it; Ctrl+V takes a block
// from the clipboard when it holds one. Desktops on X11 and Wayland keep a
// copied text only while the program that copied it runs, so the block
// copied last is also kept in the user's own folder when the editor ends,
// and Ctrl+V falls back to it: copy, Esc, open the other level, paste.
#pragma once

#include <cstddef>
#include <string>

// After Ctrl+C or Ctrl+X: copiedBlock goes on the clipboard, and is kept at
// the end of the run.
void PutCopiedBlockOnClipboard();

// Where Ctrl+V's block came from.
enum class PasteSource {
  None,       // nowhere: nothing was ever copied
  Clipboard,  // the clipboard's text
  Copied,     // the block this run copied or pasted last
  Kept,       // the block another run kept, since this one's
};

// Ctrl+V: copiedBlock becomes the clipboard's block; when the clipboard holds
// none, the newer of this run's copied block and the kept one. When
// the clipboard held text that is no block, why says why ("line 2 has 3
// numbers, not 4"), else it is empty. Reads at most 1 MiB of the clipboard's
// text and allocates nothing but to read the kept block's file.
PasteSource TakeBlockToPaste(char* why, size_t whySize);

// At the end of a run: the block copied last, or taken from the clipboard,
// is written to the kept block's file, through a safe replace; a failure is
// said on standard error.
void KeepCopiedBlock();

// The kept block's file: copied-block.txt in the user's state folder
// ($XDG_STATE_HOME/quillmoor, ~/.local/state/quillmoor, %LOCALAPPDATA%\Quillmoor);
// empty when the system names none.
std::string KeptBlockPath();
