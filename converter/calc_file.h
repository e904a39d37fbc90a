// A calculator file read from disk for the commands that take one (the
// level tool's unpack, info and send, and the program that sends it): read
// whole, never more than the largest such file and one byte, then checked
// by DecodeCalcString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "converter/calc_string.h"

struct CalcFile {
  std::string name;
  // The bytes read: room for the largest such file and one byte, left
  // uncleared, of which the first size hold the file.
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  CalcString contents;  // pointing into bytes
};

// Reads and checks the file `name`. Returns "" or the refusal, naming the
// file and, for a file that fails a check, the check and its offset:
// "abcd.89s: not a level's calculator file: the end tag at offset 0x0510 is
// 0x2C, not 0x2D (a string)".
std::string ReadCalcFile(const std::string& name, CalcFile& file);

// The two halves: the bytes read (a FIFO or a device is refused unopened),
// then checked, so that a caller can look at the signature in between.
std::string ReadCalcFileBytes(const std::string& name, CalcFile& file);
std::string CheckCalcFile(CalcFile& file);
