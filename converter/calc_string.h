// "abcd.89s": one string variable "abcd" in folder "main" holding the marker
// 0x17, the label "vmr", the level count and the level bytes. A writer calls
// WriteCalcStringHeader, writes the level bytes itself, then
// WriteCalcStringTrailer with CalcStringChecksum, so the level is never held.
// A reader hands the whole file to DecodeCalcString, which checks every field
// a reader must against the same layout. Encoding and decoding do no I/O of
// their own beyond the writer's stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Keeps the whole file within 65535 bytes, its 16-bit size field.
constexpr uint32_t kMaxCalcLevelLength = 65437;
// The string variable's name and its folder on the calculator.
constexpr char kCalcVariableName[] = "abcd";
constexpr char kCalcFolderName[] = "main";
// Header and trailer around the level bytes.
constexpr uint32_t kCalcStringHeaderSize = 94;
constexpr uint32_t kCalcStringOverhead = 98;

// The layout, by offset from the start of the file.
constexpr size_t kCalcSignatureAt = 0x00;     // 8 characters
constexpr size_t kCalcFormatMarkAt = 0x08;    // 0x01, 0x00
constexpr size_t kCalcFolderAt = 0x0A;        // 8 bytes, zero-padded
constexpr size_t kCalcEntryCountAt = 0x3A;    // 16 bits, little-endian
constexpr size_t kCalcDataOffsetAt = 0x3C;    // 32 bits, little-endian
constexpr size_t kCalcNameAt = 0x40;          // 8 bytes, zero-padded
constexpr size_t kCalcTypeAt = 0x48;          // one byte
constexpr size_t kCalcFileSizeAt = 0x4C;      // 32 bits, little-endian
constexpr size_t kCalcDataMarkAt = 0x50;      // 0xA5, 0x5A
constexpr size_t kCalcVariableSizeAt = 0x56;  // 16 bits, big-endian
constexpr size_t kCalcStringStartAt = 0x58;   // 0x00
constexpr size_t kCalcMarkerAt = 0x59;        // 0x17, then the label
constexpr size_t kCalcLevelCountAt = 0x5D;    // one byte
constexpr size_t kCalcLevelBytesAt = 0x5E;    // the level bytes, then the trailer
constexpr size_t kCalcNameSize = 8;
// The data begins at the reserved bytes after the data mark.
constexpr uint32_t kCalcDataOffset = 0x52;
constexpr uint8_t kCalcStringType = 0x0C;
constexpr uint8_t kCalcMarker = 0x17;
constexpr char kCalcLabel[] = "vmr";
constexpr uint8_t kCalcStringTag = 0x2D;
// What the converter writes: the TI-92 Plus form, which both calculators'
// link software takes, and what other software writes for the TI-89.
constexpr char kCalcSignature[] = "**TI92P*";
constexpr char kCalcSignature89[] = "**TI89**";
// The largest variable the 16-bit size holds: 65527 level bytes and 8.
constexpr uint32_t kMaxCalcVariableSize = 0xFFFF;
constexpr size_t kMaxCalcFileSize = kMaxCalcVariableSize + 90;

// Offsets 0x00 to 0x5D: the fixed header, both sizes and the string's start
// up to the level-count byte (the low eight bits of levelCount).
void WriteCalcStringHeader(std::FILE* out, uint32_t levelLength, int32_t levelCount);

// The low 16 bits of the sum of the bytes from the variable size through the
// end tag, from the three values alone.
uint16_t CalcStringChecksum(uint32_t levelLength, int32_t levelCount, uint32_t levelByteSum);

// The string terminator, the end tag and the checksum, low byte first.
void WriteCalcStringTrailer(std::FILE* out, uint16_t checksum);

// The checks of a reader, in the order they are made.
enum class CalcStringCheck {
  None,
  Signature,
  Length,  // shorter than the smallest such file
  EntryCount,
  DataOffset,
  VariableName,
  VariableType,
  FileSize,
  DataMark,
  VariableSize,
  StringStart,
  Marker,
  Terminator,
  EndTag,
  Checksum,
  TrailingBytes,
};

struct CalcString {
  bool signature89 = false;             // "**TI89**" rather than "**TI92P*"
  char folder[kCalcNameSize + 1] = {};  // as the file gives it
  uint8_t levelCount = 0;
  const uint8_t* levelBytes = nullptr;  // inside the bytes given
  uint32_t levelLength = 0;
  // The variable as link software hands it over: from the variable size
  // through the end tag.
  const uint8_t* variable = nullptr;
  uint32_t variableLength = 0;
};

// Checks the size bytes at bytes as a whole calculator file of one string
// variable "abcd" (type 0x0C) holding the marker and the label. Returns
// CalcStringCheck::None and fills file, or the first check that fails with
// the offset of the field in offset.
CalcStringCheck DecodeCalcString(const uint8_t* bytes, size_t size, CalcString& file, size_t& offset);

// What the failed check found, for a user: "the checksum at offset 0x0511 is
// 0x01AF, but the bytes from offset 0x56 add up to 0x01AE".
std::string DescribeCalcStringFault(CalcStringCheck check, size_t offset, const uint8_t* bytes, size_t size);

// Whether the bytes begin with one of the two signatures.
bool HasCalcSignature(const uint8_t* bytes, size_t size);
