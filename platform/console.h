// The console window of a console program started by a double-click: it is
// the program's own and closes the moment the program ends, before anyone
// can read the result or the refusal.
#pragma once

// When the program is the only one attached to its console and standard
// input is that console, says "Press Enter to close this window." and waits
// for Enter (or the end of the input). Started from a command prompt, with
// input from a file or a pipe, and on systems other than Windows, it does
// nothing.
void KeepOwnConsoleOpen();

// Whether standard input is a terminal or a console window, where a person
// types the answers (and can type a wrong one again), not a file or a pipe.
bool InputIsConsole();
