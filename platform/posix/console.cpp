#include "platform/console.h"

void KeepOwnConsoleOpen() {}

// A terminal gives bytes, as a pipe does.
bool ReadConsoleAnswer(std::FILE*, std::string&, bool&) { return false; }
