#include "platform/console.h"

#include <unistd.h>

void KeepOwnConsoleOpen() {}

bool InputIsConsole() { return isatty(STDIN_FILENO) == 1; }
