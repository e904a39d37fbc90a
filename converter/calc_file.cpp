/*
 * Loads a calculator file into a CalcFile and turns each failure into one line of refusal text
 * that begins with the file's name; an empty string means success. Reading fills the buffer and
 * size, checking then decodes them in place, and ReadCalcFile runs the check only when the read
 * gave no refusal. The decoded contents point into the buffer, so they last only as long as it
 * does.
 */
#include "converter/calc_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/level_format.h"
#include "platform/file_system.h"

namespace {

std::string Reason(const std::string& name, const char* what, int error) {
  return name + ": " + what + " (" + std::strerror(error) + ")";
}

}  // namespace

std::string ReadCalcFileBytes(const std::string& name, CalcFile& file) {
  file.name = name;
  file.size = 0;
  file.contents = CalcString{};
  std::string problem;
  int fd = OpenInputFile(name.c_str(), problem);
  if (fd < 0) {
    // Windows refuses to open a folder with "Permission denied".
    if (problem.empty() && NamesAFolder(name.c_str())) return Reason(name, "cannot be read", EISDIR);
    return problem.empty() ? Reason(name, "cannot be opened", errno) : name + " " + problem;
  }
  // One byte more than any such file, so that a longer one shows.
  constexpr size_t kRoom = kMaxCalcFileSize + 1;
  // The buffer is kept when the same CalcFile is read into again, which overwrites what its
  // earlier contents pointed to; hence contents is cleared above.
  if (file.bytes == nullptr) file.bytes.reset(new uint8_t[kRoom]);
  size_t got = 0;
  int error = 0;
  while (got < kRoom) {
    const size_t asked = kRoom - got;
    long count = ReadAt(fd, file.bytes.get() + got, asked, static_cast<long long>(got));
    // An interrupted read leaves got as it was, so the retry asks for the same offset.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = errno;
    if (count <= 0) break;
    got += static_cast<size_t>(count);
    // A regular file reads short only at its end.
    if (static_cast<size_t>(count) < asked) break;
  }
  CloseFile(fd);
  file.size = got;
  if (error != 0) return Reason(name, "cannot be read", error);
  return "";
}

std::string ReadCalcFile(const std::string& name, CalcFile& file) {
  std::string refusal = ReadCalcFileBytes(name, file);
  return refusal.empty() ? CheckCalcFile(file) : refusal;
}

std::string CheckCalcFile(CalcFile& file) {
  const uint8_t* bytes = file.bytes.get();
  const size_t got = file.size;
  const char* refused = ": not a level's calculator file: ";
  // Here got is only the cap plus one, not the true length, so the text can say no more than "more
  // than". A wrong signature is reported first, as it tells more.
  if (got > kMaxCalcFileSize) {
    if (!HasCalcSignature(bytes, got)) {
      return file.name + refused + DescribeCalcStringFault(CalcStringCheck::Signature, 0, bytes, got);
    }
    return file.name + refused + "it holds more than " + std::to_string(kMaxCalcFileSize) +
           " bytes, more than a file of one string can";
  }
  size_t offset = 0;
  CalcStringCheck check = DecodeCalcString(bytes, got, file.contents, offset);
  // A level file given for its calculator file is a usual slip.
  const int32_t width = got > 0 ? WellFormedLevelWidth(static_cast<int64_t>(got), bytes[got - 1]) : 0;
  if (check == CalcStringCheck::Signature && width != 0) {
    return file.name + ": a level file of " + std::to_string(width) +
           " columns, not a calculator file (the converter packs it into abcd.89s)";
  }
  if (check != CalcStringCheck::None) return file.name + refused + DescribeCalcStringFault(check, offset, bytes, got);
  return "";
}
