#include "platform/console.h"

#include <unistd.h>

void KeepOwnConsoleOpen() {}

// A terminal gives bytes, as a pipe does.
bool ReadConsoleAnswer(std::FILE*, std::string&, bool&) { return false; }

bool InputIsConsole() { return isatty(STDIN_FILENO) == 1; }
