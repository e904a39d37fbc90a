// The converter: one level file packed into "abcd.89s", through the
// console dialogue or with the level (and the number of levels) named on the
// command line.
#pragma once

#include <cstdio>

// What the command line gives; what it leaves out is asked for.
struct ConverterArguments {
  const char* levelName = nullptr;   // the level file; "abcd.89s" then goes beside it
  const char* levelCount = nullptr;  // the number of levels, as typed
  bool console = false;              // the answers are typed at a console: a wrong one is asked again
};

// Asks for the level file and the number of levels on in/out unless given,
// then writes "abcd.89s" (beside a level named on the command line, else in
// the current folder) and says so in one line on out. Problems, and a single
// level that is not well-formed, go to err. Returns the exit status: 0, or
// 1 when the input or the level file is refused or the output can't be
// written, in which case "abcd.89s" is left as it was.
int RunConverter(std::FILE* in, std::FILE* out, std::FILE* err, const ConverterArguments& given = {});
