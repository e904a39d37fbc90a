// "abcd.89s": one string variable "abcd" in folder "main" holding the marker
// 0x17, the label "vmr", the level count and the level bytes. A writer calls
// WriteCalcStringHeader, writes the level bytes itself, then
// WriteCalcStringTrailer with CalcStringChecksum, so the level is never held.
#pragma once

#include <cstdint>
#include <cstdio>

// Keeps the whole file within 65535 bytes, its 16-bit size field.
constexpr uint32_t kMaxCalcLevelLength = 65437;
// The string variable's name and its folder on the calculator.
constexpr char kCalcVariableName[] = "abcd";
constexpr char kCalcFolderName[] = "main";
// Header and trailer around the level bytes.
constexpr uint32_t kCalcStringHeaderSize = 94;
constexpr uint32_t kCalcStringOverhead = 98;

// Offsets 0x00 to 0x5D: the fixed header, both sizes and the string's start
// up to the level-count byte (the low eight bits of levelCount).
void WriteCalcStringHeader(std::FILE* out, uint32_t levelLength, int32_t levelCount);

// The low 16 bits of the sum of the bytes from the variable size through the
// end tag, from the three values alone.
uint16_t CalcStringChecksum(uint32_t levelLength, int32_t levelCount, uint32_t levelByteSum);

// The string terminator, the end tag and the checksum, low byte first.
void WriteCalcStringTrailer(std::FILE* out, uint16_t checksum);
