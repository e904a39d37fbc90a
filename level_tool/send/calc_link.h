// Sending a checked calculator file to the calculator through Debian's link
// libraries: the cable named or found, the calculator model named or the
// one the cable implies, a progress line on a terminal, and a message for a
// user for every way it fails.
#pragma once

#include <cstdio>
#include <string>

#include "converter/calc_file.h"

struct LinkRequest {
  std::string cableName;  // empty: found among the USB cables plugged in
  int port = 0;           // 0: the first
  std::string calcModel;  // empty: a TI-89, or a Titanium on its own USB cable
};

// The cable and calculator names --cable and --calc take, for the help.
extern const char kCableNames[];
extern const char kCalcNames[];

// Sends the file's variable. Returns the exit status: 0 once the calculator
// has taken it, else 2 with the reason on err, each line starting with
// `program` and ": ". Progress goes to err when it is a terminal.
int SendCalcFile(const CalcFile& file, const LinkRequest& request, const std::string& program, std::FILE* err);
