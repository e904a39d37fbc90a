// Notices gathered during start-up that change what the session or its save
// will do (a recovery copy opened or moved aside, a new empty level, a width
// that cuts or widens the level). The editor shows them all in one message
// box once start-up is done, because a program started from a desktop menu
// has no visible standard error; the box writes its text there as well, so
// whoever adds a notice does not print it too.
#pragma once

#include <string>

// Appends one notice (a sentence or two, no line break at the end).
void AddStartupNotice(const std::string& text);

// Every notice added so far, separated by blank lines; empty when none.
const std::string& StartupNotices();

// Forgets the notices (for tests that start more than once in a process).
void ClearStartupNotices();
