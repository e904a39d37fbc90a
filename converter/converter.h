// The converter's console dialogue and the conversion of one level file into
// "abcd.89s" in the current directory.
#pragma once

#include <cstdio>

// Asks for the level file and the number of levels on in/out, then writes
// "abcd.89s" and says so in one line on out. Problems, and a single level
// that is not well-formed, go to err. Returns the exit status: 0, or 1 when
// the input or the level file is refused or the output can't be written, in
// which case "abcd.89s" is left as it was.
int RunConverter(std::FILE* in, std::FILE* out, std::FILE* err);
