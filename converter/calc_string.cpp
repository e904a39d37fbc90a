/*
 * Writes and reads the calculator's file of one string variable that carries a packed level. The
 * writing side emits a fixed header, leaves the level bytes to the caller, and closes with a
 * trailer whose checksum CalcStringChecksum works out from the caller's running byte sum. The
 * reading side walks the same layout in DecodeCalcString, which stops at the first field that is
 * wrong and gives back a check and an offset. DescribeCalcStringFault turns that pair into words,
 * reading the same bytes again, so it must be given the results and buffer of one decode.
 */
#include "converter/calc_string.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The count from fwrite is not passed on; a failed write shows only in the stream's error flag,
// which ferror reads.
void WriteBytes(std::FILE* out, const uint8_t* bytes, size_t count) { std::fwrite(bytes, 1, count, out); }

// The variable's size: string start, marker, label, count byte, the level,
// terminator and end tag.
uint32_t VariableSize(uint32_t levelLength) { return levelLength + 8; }

// Goes from the last byte down, so the first ends up lowest: 0x34 0x12 gives 0x1234. A count above
// 4 would push bytes out of the value.
uint32_t Little(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Two digits up to 0xFF, four from there on: 255 reads 0xFF and 256 reads 0x0100.
std::string Offset(size_t offset) { return "offset " + Hex(static_cast<uint32_t>(offset), offset > 0xFF ? 4 : 2); }

// Bytes of a text field as they read, control and non-ASCII bytes as \xNN.
std::string Shown(const uint8_t* bytes, size_t count, bool stopAtZero) {
  std::string text = "\"";
  for (size_t i = 0; i < count; ++i) {
    if (stopAtZero && bytes[i] == 0) break;
    // The quote and the backslash are escaped as well, so that neither can be taken for the
    // closing quote or for the start of an escape: a quote reads \x22.
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\') {
      text += static_cast<char>(bytes[i]);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
      text += escaped;
    }
  }
  return text + "\"";
}

bool Matches(const uint8_t* bytes, const char* text, size_t count) { return std::memcmp(bytes, text, count) == 0; }

// The name field: "abcd" and zero bytes to its end.
bool IsVariableName(const uint8_t* field) {
  // The whole field is compared, so a longer name that starts the same, or stray bytes after the
  // zero, are refused too.
  uint8_t expected[kCalcNameSize] = {};
  std::memcpy(expected, kCalcVariableName, sizeof kCalcVariableName - 1);
  return std::memcmp(field, expected, kCalcNameSize) == 0;
}

// The low 16 bits of the bytes' sum: sixteen bytes at a time where the
// processor adds them in one step (SSE2's sum of absolute differences, on
// every x86-64), into four sums so that four such steps run at once, else
// eight at a time, the bytes at even and at odd places added in four 16-bit
// lanes, which 128 words can't overflow (128 x 2 x 255 < 65536), then
// folded.
uint16_t SumOf(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  auto sumAt = [bytes, zero](size_t offset) {
    // Against zero the absolute differences are the bytes themselves; the step leaves two sums of
    // eight bytes each, one in each 64-bit half. The unaligned load lets bytes start at any
    // address.
    return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset)), zero);
  };
  __m128i sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
  for (; count - i >= 64; i += 64) {
    sum0 = _mm_add_epi64(sum0, sumAt(i));
    sum1 = _mm_add_epi64(sum1, sumAt(i + 16));
    sum2 = _mm_add_epi64(sum2, sumAt(i + 32));
    sum3 = _mm_add_epi64(sum3, sumAt(i + 48));
  }
  for (; count - i >= 16; i += 16) sum0 = _mm_add_epi64(sum0, sumAt(i));
  const __m128i total = _mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3));
  // unpackhi brings the upper half down so that both halves are added. Cutting to 32 bits loses
  // nothing that counts, since only the low 16 bits are returned.
  sum += static_cast<uint32_t>(_mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  while (count - i >= 8) {
    uint64_t lanes = 0;
    // Ends the block after at most 128 words, before a lane could overflow. With 1100 bytes left,
    // the first block takes 1024, the second 72 (9 words), and the last 4 go to the byte loop.
    const size_t end = i + std::min<size_t>((count - i) / 8, 128) * 8;
    for (; i < end; i += 8) {
      uint64_t word;
      // memcpy reads the word at any alignment. The processor's byte order doesn't matter, as all
      // four lanes are added together in the end.
      std::memcpy(&word, bytes + i, 8);
      lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
    }
    // The top lane needs no mask: the shift by 48 leaves nothing above it.
    sum +=
        static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
  }
  for (; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

}  // namespace

void WriteCalcStringHeader(std::FILE* out, uint32_t levelLength, int32_t levelCount) {
  // Starts zeroed, so fields not set below, the string start among them, and the padding after the
  // names are zero, as DecodeCalcString requires of the string start and the name.
  uint8_t header[kCalcStringHeaderSize] = {};
  std::memcpy(header + kCalcSignatureAt, kCalcSignature, 8);
  header[kCalcFormatMarkAt] = 0x01;
  std::memcpy(header + kCalcFolderAt, kCalcFolderName, sizeof kCalcFolderName - 1);
  std::memcpy(header + kCalcNameAt, kCalcVariableName, sizeof kCalcVariableName - 1);
  header[kCalcEntryCountAt] = 1;  // one entry in the variable table
  header[kCalcDataOffsetAt] = kCalcDataOffset;
  header[kCalcTypeAt] = kCalcStringType;
  uint32_t fileSize = levelLength + kCalcStringOverhead;
  // Lowest byte first: a file size of 0x0512 is stored as 12 05 00 00.
  for (int i = 0; i < 4; ++i) header[kCalcFileSizeAt + i] = static_cast<uint8_t>(fileSize >> (8 * i));
  header[kCalcDataMarkAt] = 0xA5;
  header[kCalcDataMarkAt + 1] = 0x5A;
  uint32_t variableSize = VariableSize(levelLength);
  // A level of 1200 bytes gives 1208, stored as 04 B8. Only two bytes are kept, so levelLength
  // must not exceed 65527.
  header[kCalcVariableSizeAt] = static_cast<uint8_t>(variableSize >> 8);  // big-endian, unlike the rest
  header[kCalcVariableSizeAt + 1] = static_cast<uint8_t>(variableSize);
  header[kCalcMarkerAt] = kCalcMarker;
  std::memcpy(header + kCalcMarkerAt + 1, kCalcLabel, 3);
  header[kCalcLevelCountAt] = static_cast<uint8_t>(levelCount);
  WriteBytes(out, header, sizeof header);
}

// Adds up what SumOf finds from the variable size through the end tag, without having the bytes at
// hand. The string start and terminator are zero and add nothing. The level's sum may have wrapped
// at 16 or 32 bits, as only the low 16 bits of the total are kept.
uint16_t CalcStringChecksum(uint32_t levelLength, int32_t levelCount, uint32_t levelByteSum) {
  uint32_t variableSize = VariableSize(levelLength);
  uint32_t sum = ((variableSize >> 8) & 0xFF) + (variableSize & 0xFF) + kCalcMarker;
  for (int i = 0; i < 3; ++i) sum += static_cast<uint8_t>(kCalcLabel[i]);
  sum += static_cast<uint8_t>(levelCount);
  sum += levelByteSum;
  sum += kCalcStringTag;
  return static_cast<uint16_t>(sum);
}

void WriteCalcStringTrailer(std::FILE* out, uint16_t checksum) {
  const uint8_t trailer[4] = {0x00, kCalcStringTag, static_cast<uint8_t>(checksum),
                              static_cast<uint8_t>(checksum >> 8)};
  WriteBytes(out, trailer, sizeof trailer);
}

bool HasCalcSignature(const uint8_t* bytes, size_t size) {
  // The size is tested first, so no byte is touched in a file shorter than 8, and bytes may then
  // be null.
  return size >= 8 && (Matches(bytes, kCalcSignature, 8) || Matches(bytes, kCalcSignature89, 8));
}

// Offset is set ahead of each check, so a return leaves it at the field that failed; keep the two
// together when adding a check. Apart from signature89, file is filled only once all checks pass,
// and its pointers lead into bytes, which must outlive it.
CalcStringCheck DecodeCalcString(const uint8_t* bytes, size_t size, CalcString& file, size_t& offset) {
  file = CalcString{};
  offset = kCalcSignatureAt;
  if (!HasCalcSignature(bytes, size)) return CalcStringCheck::Signature;
  file.signature89 = Matches(bytes, kCalcSignature89, 8);
  offset = size;
  // Must come before the field checks: they index fixed places without testing the size again, and
  // levelLength below is a subtraction that would wrap for a shorter file.
  if (size < kCalcStringOverhead) return CalcStringCheck::Length;
  offset = kCalcEntryCountAt;
  if (Little(bytes + kCalcEntryCountAt, 2) != 1) return CalcStringCheck::EntryCount;
  offset = kCalcDataOffsetAt;
  if (Little(bytes + kCalcDataOffsetAt, 4) != kCalcDataOffset) return CalcStringCheck::DataOffset;
  offset = kCalcNameAt;
  if (!IsVariableName(bytes + kCalcNameAt)) return CalcStringCheck::VariableName;
  offset = kCalcTypeAt;
  if (bytes[kCalcTypeAt] != kCalcStringType) return CalcStringCheck::VariableType;
  // The size the file gives for itself: beyond it, bytes that don't belong.
  const uint32_t declared = Little(bytes + kCalcFileSizeAt, 4);
  // Bytes after a whole file, rather than a wrong size: the file up to
  // its own size reads as one.
  if (declared >= kCalcStringOverhead && declared < size) {
    CalcString whole;
    size_t ignored = 0;
    // Goes one level deep at most, since the inner call gets a size equal to the declared one. A
    // file of 1300 bytes that declares 1290 and decodes up to there is reported as 10 trailing
    // bytes, with offset 1290.
    if (DecodeCalcString(bytes, declared, whole, ignored) == CalcStringCheck::None) {
      offset = declared;
      return CalcStringCheck::TrailingBytes;
    }
  }
  offset = kCalcFileSizeAt;
  // Catches a file cut short, and also a declared size that is too small without a whole file
  // ending there.
  if (declared != size) return CalcStringCheck::FileSize;
  offset = kCalcDataMarkAt;
  if (bytes[kCalcDataMarkAt] != 0xA5 || bytes[kCalcDataMarkAt + 1] != 0x5A) return CalcStringCheck::DataMark;
  const uint32_t levelLength = static_cast<uint32_t>(size - kCalcStringOverhead);
  offset = kCalcVariableSizeAt;
  const uint32_t variableSize = (uint32_t{bytes[kCalcVariableSizeAt]} << 8) | bytes[kCalcVariableSizeAt + 1];
  // The field holds 16 bits, so a level longer than 65527 bytes can't match here, whatever the
  // file size says.
  if (variableSize != VariableSize(levelLength)) return CalcStringCheck::VariableSize;
  offset = kCalcStringStartAt;
  if (bytes[kCalcStringStartAt] != 0) return CalcStringCheck::StringStart;
  offset = kCalcMarkerAt;
  if (bytes[kCalcMarkerAt] != kCalcMarker || !Matches(bytes + kCalcMarkerAt + 1, kCalcLabel, 3)) {
    return CalcStringCheck::Marker;
  }
  const size_t terminatorAt = kCalcLevelBytesAt + levelLength;
  offset = terminatorAt;
  if (bytes[terminatorAt] != 0) return CalcStringCheck::Terminator;
  offset = terminatorAt + 1;
  if (bytes[terminatorAt + 1] != kCalcStringTag) return CalcStringCheck::EndTag;
  offset = terminatorAt + 2;
  // The sum starts at the variable size and takes in the terminator and end tag, but not the two
  // checksum bytes that follow.
  if (Little(bytes + terminatorAt + 2, 2) !=
      SumOf(bytes + kCalcVariableSizeAt, terminatorAt + 2 - kCalcVariableSizeAt)) {
    return CalcStringCheck::Checksum;
  }
  offset = 0;
  // The folder name is copied without a check, so a file from a folder of another name is
  // accepted.
  std::memcpy(file.folder, bytes + kCalcFolderAt, kCalcNameSize);
  file.levelCount = bytes[kCalcLevelCountAt];
  file.levelBytes = bytes + kCalcLevelBytesAt;
  file.levelLength = levelLength;
  file.variable = bytes + kCalcVariableSizeAt;
  // The variable size doesn't count its own two bytes, and variable starts at them, hence the 2.
  // The span ends with the end tag, before the checksum.
  file.variableLength = variableSize + 2;
  return CalcStringCheck::None;
}

std::string DescribeCalcStringFault(CalcStringCheck check, size_t offset, const uint8_t* bytes, size_t size) {
  const std::string at = " at " + Offset(offset);
  switch (check) {
    case CalcStringCheck::None:
      return "";
    case CalcStringCheck::Signature:
      // With fewer than 8 bytes there is no full signature to show, and Shown would read past the
      // end.
      if (size < 8) {
        return "the file has " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
               ", fewer than a signature's 8";
      }
      return "the signature" + at + " is " + Shown(bytes, 8, false) + ", not \"" + kCalcSignature + "\" or \"" +
             kCalcSignature89 + "\"";
    case CalcStringCheck::Length:
      return "the file ends" + at + ", before the " + std::to_string(kCalcStringOverhead) +
             " bytes of the smallest such file";
    case CalcStringCheck::EntryCount:
      return "the variable table" + at + " has " + std::to_string(Little(bytes + offset, 2)) + " entries, not 1";
    case CalcStringCheck::DataOffset:
      return "the data offset" + at + " is " + Hex(Little(bytes + offset, 4), 2) + ", not " + Hex(kCalcDataOffset, 2);
    case CalcStringCheck::VariableName:
      return "the variable" + at + " is named " + Shown(bytes + offset, kCalcNameSize, true) + ", not \"" +
             kCalcVariableName + "\"";
    case CalcStringCheck::VariableType:
      return "the variable's type" + at + " is " + Hex(bytes[offset], 2) + ", not " + Hex(kCalcStringType, 2) +
             " (a string)";
    case CalcStringCheck::FileSize:
      return "the file size" + at + " says " + std::to_string(Little(bytes + offset, 4)) + " bytes, but the file has " +
             std::to_string(size);
    case CalcStringCheck::DataMark:
      return "the data mark" + at + " is " + Hex(bytes[offset], 2) + " " + Hex(bytes[offset + 1], 2) +
             ", not 0xA5 0x5A";
    case CalcStringCheck::VariableSize:
      // By this check the declared size equals the real one, so the expected value can be worked
      // out from size, the same way VariableSize does.
      return "the variable size" + at + " is " + std::to_string((uint32_t{bytes[offset]} << 8) | bytes[offset + 1]) +
             ", not " + std::to_string(size - kCalcStringOverhead + 8) + " (the level bytes and 8)";
    case CalcStringCheck::StringStart:
      return "the string start" + at + " is " + Hex(bytes[offset], 2) + ", not 0x00";
    case CalcStringCheck::Marker:
      return "the marker and label" + at + " are " + Hex(bytes[offset], 2) + " " + Shown(bytes + offset + 1, 3, false) +
             ", not 0x17 \"vmr\"";
    case CalcStringCheck::Terminator:
      return "the string terminator" + at + " is " + Hex(bytes[offset], 2) + ", not 0x00";
    case CalcStringCheck::EndTag:
      return "the end tag" + at + " is " + Hex(bytes[offset], 2) + ", not 0x2D (a string)";
    case CalcStringCheck::Checksum:
      // Offset is that of the checksum, right after the end tag, so this sums the same range as
      // the decoder did.
      return "the checksum" + at + " is " + Hex(Little(bytes + offset, 2), 4) + ", but the bytes from " +
             Offset(kCalcVariableSizeAt) + " add up to " +
             Hex(SumOf(bytes + kCalcVariableSizeAt, offset - kCalcVariableSizeAt), 4);
    case CalcStringCheck::TrailingBytes: {
      // Offset is the size the file declares, so it serves both as the start of the extra bytes
      // and as the size quoted.
      size_t extra = size - offset;
      return std::to_string(extra) + (extra == 1 ? " byte follows" : " bytes follow") + " the checksum, from " +
             Offset(offset) + " (the file size at " + Offset(kCalcFileSizeAt) + " says " + std::to_string(offset) +
             " bytes)";
    }
  }
  return "";
}
