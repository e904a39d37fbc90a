// A calculator file read from disk for the commands that take one (the
// level tool's unpack, info and send, and the program that sends it): read
// whole, never more than the largest such file and one byte, then checked
// by DecodeCalcString.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/calc_string.h"

struct CalcFile {
  std::string name;
  std::vector<uint8_t> bytes;
  CalcString contents;  // pointing into bytes
};

// Reads and checks the file `name`. Returns "" or the refusal, naming the
// file and, for a file that fails a check, the check and its offset:
// "abcd.89s: not a level's calculator file: the end tag at offset 0x0510 is
// 0x2C, not 0x2D (a string)".
std::string ReadCalcFile(const std::string& name, CalcFile& file);

// The first bytes of the file `name`, for telling a calculator file by its
// signature whatever its name. False when it can't be read or is no regular
// file.
bool StartsWithCalcSignature(const std::string& name);
