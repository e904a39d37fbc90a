#include "converter/calc_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

std::string Reason(const std::string& name, const char* what, int error) {
  return name + ": " + what + " (" + std::strerror(error) + ")";
}

}  // namespace

std::string ReadCalcFile(const std::string& name, CalcFile& file) {
  file.name = name;
  file.bytes.clear();
  file.contents = CalcString{};
  if (NamesAFolder(name.c_str())) return Reason(name, "cannot be read", EISDIR);
  std::string problem;
  std::FILE* stream = OpenInputStream(name.c_str(), problem);
  if (stream == nullptr) return problem.empty() ? Reason(name, "cannot be opened", errno) : name + " " + problem;
  // One byte more than any such file, so that a longer one shows.
  file.bytes.resize(kMaxCalcFileSize + 1);
  size_t got = std::fread(file.bytes.data(), 1, file.bytes.size(), stream);
  int error = std::ferror(stream) ? errno : 0;
  std::fclose(stream);
  file.bytes.resize(got);
  if (error != 0) return Reason(name, "cannot be read", error);
  const std::string refused = name + ": not a level's calculator file: ";
  if (got > kMaxCalcFileSize) {
    if (!HasCalcSignature(file.bytes.data(), got)) {
      return refused + DescribeCalcStringFault(CalcStringCheck::Signature, 0, file.bytes.data(), got);
    }
    return refused + "it holds more than " + std::to_string(kMaxCalcFileSize) +
           " bytes, more than a file of one string can";
  }
  size_t offset = 0;
  CalcStringCheck check = DecodeCalcString(file.bytes.data(), got, file.contents, offset);
  if (check != CalcStringCheck::None) {
    return refused + DescribeCalcStringFault(check, offset, file.bytes.data(), got);
  }
  return "";
}

bool StartsWithCalcSignature(const std::string& name) {
  std::string problem;
  std::FILE* stream = OpenInputStream(name.c_str(), problem);
  if (stream == nullptr) return false;
  uint8_t start[8];
  size_t got = std::fread(start, 1, sizeof start, stream);
  std::fclose(stream);
  return HasCalcSignature(start, got);
}
