// The converter's dialogue and conversion, through RunConverter in a private
// folder. Input: one byte n, n bytes of console answers, then the level
// file's bytes, put under the name that the first answer gives (a word, or a
// name in double quotes). Every '/' of the answers becomes '_', so that name
// lies in the private folder.
// Properties: the exit status follows from the answers alone; on success
// "abcd.89s" reads back (fixed header, sizes, level count, the level bytes,
// checksum); on failure the old "abcd.89s" is untouched; never a leftover;
// the kit's own files, in any case, are never packed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "fuzz/fuzz_common.h"
#include "platform/ascii.h"

namespace {

using fuzz::Require;

constexpr char kOldOutput[] = "an older abcd.89s, which a failed run must keep";
constexpr size_t kLargestLevel = 65437;

bool IsKitName(const std::string& name) {
  for (const char* kit : {"length.txt", "EX.BMP", "EDIT.BMP", "abcd.89s"}) {
    if (EqualIgnoringAsciiCase(name, kit)) return true;
  }
  return false;
}

struct Answers {
  bool valid = false;  // both answers there and acceptable
  std::string name;
  int32_t levelCount = 0;
};

// The dialogue's answers as a reader of words, names in double quotes and C
// integer constants sees them; a level count is taken only from 0 to 255 and
// as a whole word.
Answers ReadAnswers(const std::string& text) {
  Answers answers;
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at < text.size() && text[at] == '"') {
    // One name up to the closing quote, on one line, blanks included; a
    // carriage return ends the line as a line feed does.
    size_t close = text.find('"', at + 1);
    if (close == std::string::npos) return answers;
    answers.name = text.substr(at + 1, close - at - 1);
    if (answers.name.empty() || answers.name.size() > 4095 ||
        answers.name.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
      return answers;
    }
    at = close + 1;
  } else {
    size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    answers.name = text.substr(start, at - start);
    if (answers.name.empty() || answers.name.size() > 79 || answers.name.find('\0') != std::string::npos) {
      return answers;
    }
    if (at < text.size()) ++at;  // the blank that ends the name is taken with it
  }
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at == text.size()) return answers;
  std::string rest = text.substr(at);
  errno = 0;
  char* end = nullptr;
  long long count = std::strtoll(rest.c_str(), &end, 0);
  // A whole number from 0 to 255 that ends at white space or the input's end.
  if (errno != 0 || end == rest.c_str() || count < 0 || count > 255) return answers;
  if (*end != '\0' && !IsBlank(*end)) return answers;
  if (*end == '\0' && static_cast<size_t>(end - rest.c_str()) != rest.size()) return answers;
  answers.levelCount = static_cast<int32_t>(count);
  answers.valid = true;
  return answers;
}

// "abcd.89s" for these level bytes and count, laid out field by field.
std::vector<uint8_t> ExpectedOutput(const std::vector<uint8_t>& level, int32_t levelCount) {
  std::vector<uint8_t> file(0x5E, 0);
  std::memcpy(file.data(), "**TI92P*", 8);
  file[0x08] = 0x01;
  std::memcpy(file.data() + 0x0A, "main", 4);
  file[0x3A] = 0x01;
  file[0x3C] = 0x52;
  std::memcpy(file.data() + 0x40, "abcd", 4);
  file[0x48] = 0x0C;
  uint32_t fileSize = static_cast<uint32_t>(level.size()) + 98;
  for (int i = 0; i < 4; ++i) file[0x4C + i] = static_cast<uint8_t>(fileSize >> (8 * i));
  file[0x50] = 0xA5;
  file[0x51] = 0x5A;
  uint32_t variableSize = static_cast<uint32_t>(level.size()) + 8;
  file[0x56] = static_cast<uint8_t>(variableSize >> 8);
  file[0x57] = static_cast<uint8_t>(variableSize);
  file[0x59] = 0x17;
  std::memcpy(file.data() + 0x5A, "vmr", 3);
  file[0x5D] = static_cast<uint8_t>(levelCount & 0xFF);
  file.insert(file.end(), level.begin(), level.end());
  file.push_back(0x00);
  file.push_back(0x2D);
  uint32_t sum = 0;
  for (size_t i = 0x56; i < file.size(); ++i) sum += file[i];
  file.push_back(static_cast<uint8_t>(sum));
  file.push_back(static_cast<uint8_t>(sum >> 8));
  return file;
}

std::FILE* OpenInput(const std::string& text) {
  if (text.empty()) return std::fopen("/dev/null", "rb");
  return fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string answersText;
  std::vector<uint8_t> level;
  if (!fuzz::SplitInput(data, size, answersText, level)) return 0;

  fuzz::ClearFolder();
  fuzz::WriteFile("abcd.89s", reinterpret_cast<const uint8_t*>(kOldOutput), sizeof kOldOutput - 1);
  Answers answers = ReadAnswers(answersText);
  bool levelIsFile = answers.valid && answers.name != "." && answers.name != "..";
  if (levelIsFile && answers.name == "abcd.89s") {
    level.assign(kOldOutput, kOldOutput + sizeof kOldOutput - 1);
  } else if (levelIsFile) {
    fuzz::WriteFile(answers.name.c_str(), level.data(), level.size());
  }

  std::FILE* in = OpenInput(answersText);
  char outText[512] = {};
  char errText[512] = {};
  std::FILE* out = fmemopen(outText, sizeof outText - 1, "wb");
  std::FILE* err = fmemopen(errText, sizeof errText - 1, "wb");
  Require(in != nullptr && out != nullptr && err != nullptr, "console streams");
  int status = RunConverter(in, out, err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);

  constexpr char kOpening[] = ".x -> .89s file converter\nFile for input?: ";
  Require(std::strncmp(outText, kOpening, sizeof kOpening - 1) == 0, "banner and first prompt");
  std::vector<uint8_t> output;
  Require(fuzz::ReadFile("abcd.89s", output), "abcd.89s is there");
  std::vector<std::string> names = fuzz::FolderNames();
  bool expectSuccess = levelIsFile && level.size() <= kLargestLevel && !IsKitName(answers.name);
  if (status == 0) {
    Require(expectSuccess, "only acceptable answers and levels are converted");
    Require(output == ExpectedOutput(level, answers.levelCount), "abcd.89s reads back");
    Require(names.size() == (answers.name == "abcd.89s" ? 1u : 2u), "no temporary file is left");
  } else {
    Require(!expectSuccess, "acceptable answers and levels are converted");
    Require(status == 1, "a refusal exits with 1");
    Require(output == std::vector<uint8_t>(kOldOutput, kOldOutput + sizeof kOldOutput - 1), "a refusal keeps abcd.89s");
    Require(names.size() == (levelIsFile && answers.name != "abcd.89s" ? 2u : 1u), "a refusal leaves nothing behind");
    size_t length = std::strlen(errText);
    Require(length > 0 && errText[length - 1] == '\n', "a refusal says why");
  }
  return 0;
}
