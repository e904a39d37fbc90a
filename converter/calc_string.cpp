/*
 * Writes the fixed bytes around a level and works out the checksum that closes the file. The
 * header and the checksum must be given the same length and count, since both values are stored in
 * the header and also enter the sum.
 */
#include "converter/calc_string.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr uint8_t kMarker = 0x17;
constexpr char kLabel[] = "vmr";
constexpr uint8_t kStringTag = 0x2D;

void WriteBytes(std::FILE* out, const uint8_t* bytes, size_t count) { std::fwrite(bytes, 1, count, out); }

// The variable's size: string start, marker, label, count byte, the level,
// terminator and end tag.
uint32_t VariableSize(uint32_t levelLength) { return levelLength + 8; }

}  // namespace

// For 1000 level bytes the file size is 1098, stored as 4A 04 00 00, and the variable size is
// 1008, stored as 03 F0. Bytes not set here stay zero. Lengths up to kMaxCalcLevelLength fit the
// 16-bit variable size.
void WriteCalcStringHeader(std::FILE* out, uint32_t levelLength, int32_t levelCount) {
  uint8_t header[kCalcStringHeaderSize] = {};
  const char signature[] = "**TI92P*";
  for (int i = 0; i < 8; ++i) header[i] = static_cast<uint8_t>(signature[i]);
  header[0x08] = 0x01;
  for (int i = 0; i < 4; ++i) {
    header[0x0A + i] = static_cast<uint8_t>(kCalcFolderName[i]);
    header[0x40 + i] = static_cast<uint8_t>(kCalcVariableName[i]);
  }
  header[0x3A] = 1;     // one entry in the variable table
  header[0x3C] = 0x52;  // where the variable's data begins
  header[0x48] = 0x0C;  // string
  uint32_t fileSize = levelLength + kCalcStringOverhead;
  for (int i = 0; i < 4; ++i) header[0x4C + i] = static_cast<uint8_t>(fileSize >> (8 * i));
  header[0x50] = 0xA5;
  header[0x51] = 0x5A;
  uint32_t variableSize = VariableSize(levelLength);
  header[0x56] = static_cast<uint8_t>(variableSize >> 8);  // big-endian, unlike the rest
  header[0x57] = static_cast<uint8_t>(variableSize);
  header[0x59] = kMarker;
  for (int i = 0; i < 3; ++i) header[0x5A + i] = static_cast<uint8_t>(kLabel[i]);
  header[0x5D] = static_cast<uint8_t>(levelCount);
  WriteBytes(out, header, sizeof header);
}

// The string's start and terminator are zero and add nothing. For 1000 level bytes and one level
// the sum is 3 + 240 + 23 + 341 + 1 + 45 = 653, plus levelByteSum.
uint16_t CalcStringChecksum(uint32_t levelLength, int32_t levelCount, uint32_t levelByteSum) {
  uint32_t variableSize = VariableSize(levelLength);
  uint32_t sum = ((variableSize >> 8) & 0xFF) + (variableSize & 0xFF) + kMarker;
  for (int i = 0; i < 3; ++i) sum += static_cast<uint8_t>(kLabel[i]);
  // Cut to eight bits like the header's count byte, so the sum matches what was written.
  sum += static_cast<uint8_t>(levelCount);
  sum += levelByteSum;
  sum += kStringTag;
  return static_cast<uint16_t>(sum);
}

void WriteCalcStringTrailer(std::FILE* out, uint16_t checksum) {
  const uint8_t trailer[4] = {0x00, kStringTag, static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
  WriteBytes(out, trailer, sizeof trailer);
}
