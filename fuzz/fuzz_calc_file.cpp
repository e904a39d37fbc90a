// The calculator file's reader, on its own and through the level tool's
// unpack and info in a private folder. Input: the bytes of "abcd.89s".
// Properties: DecodeCalcString reads only the bytes given; a file it takes
// is, field for field, what the converter's writer makes of its level bytes
// and count (only the fields no reader checks may differ); unpack succeeds
// exactly when the reader takes the file, and then writes exactly its level
// bytes, else it refuses with one line naming the tool and writes nothing;
// info takes and refuses the same files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/calc_string.h"
#include "fuzz/fuzz_common.h"
#include "level_tool/level_tool.h"

namespace {

using fuzz::Require;

std::vector<uint8_t> Written(const CalcString& file) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  Require(out != nullptr, "the writer's output can be captured");
  uint32_t sum = 0;
  for (uint32_t i = 0; i < file.levelLength; ++i) sum += file.levelBytes[i];
  WriteCalcStringHeader(out, file.levelLength, file.levelCount);
  std::fwrite(file.levelBytes, 1, file.levelLength, out);
  WriteCalcStringTrailer(out, CalcStringChecksum(file.levelLength, file.levelCount, sum));
  std::fclose(out);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

int Run(const std::vector<const char*>& arguments, std::string& complaint) {
  char* outBuffer = nullptr;
  char* errBuffer = nullptr;
  size_t outSize = 0;
  size_t errSize = 0;
  std::FILE* out = open_memstream(&outBuffer, &outSize);
  std::FILE* err = open_memstream(&errBuffer, &errSize);
  Require(out != nullptr && err != nullptr, "the output can be captured");
  std::vector<const char*> argv = arguments;
  argv.push_back(nullptr);
  int status = RunLevelTool(static_cast<int>(arguments.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  complaint.assign(errBuffer, errSize);
  std::free(outBuffer);
  std::free(errBuffer);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ClearFolder();
  // An exact copy, so that a read past the end shows.
  std::vector<uint8_t> bytes(data, data + size);
  CalcString file;
  size_t offset = 0;
  CalcStringCheck check = DecodeCalcString(bytes.data(), bytes.size(), file, offset);
  if (check == CalcStringCheck::None) {
    std::vector<uint8_t> expected = Written(file);
    Require(expected.size() == size, "a file taken has the size of its level bytes and 98");
    // The fields no reader checks: another software's signature, the format
    // mark, the folder, the comment, the attribute and the reserved bytes.
    for (size_t at : {size_t{0}, size_t{0x08}}) std::memcpy(expected.data() + at, data + at, 8);
    std::memcpy(expected.data() + 0x10, data + 0x10, 0x3A - 0x10);
    std::memcpy(expected.data() + 0x49, data + 0x49, 3);
    std::memcpy(expected.data() + 0x52, data + 0x52, 4);
    Require(std::memcmp(expected.data(), data, size) == 0, "a file taken is what the writer makes of it");
  } else {
    Require(!DescribeCalcStringFault(check, offset, bytes.data(), bytes.size()).empty(), "a refusal says why");
  }

  fuzz::WriteFile("abcd.89s", data, size);
  std::string complaint;
  int status = Run({"level-tool", "unpack", "abcd.89s", "-o", "out.lvl"}, complaint);
  std::vector<uint8_t> level;
  bool written = fuzz::ReadFile("out.lvl", level);
  if (check == CalcStringCheck::None) {
    Require(status == 0, "unpack takes what the reader takes");
    Require(written && level.size() == file.levelLength &&
                (level.empty() || std::memcmp(level.data(), bytes.data() + kCalcLevelBytesAt, level.size()) == 0),
            "unpack writes exactly the level bytes");
  } else {
    Require(status == 2 && complaint.starts_with("level-tool: ") && complaint.ends_with("\n"),
            "unpack refuses what the reader refuses, saying why");
    Require(!written, "a refused unpack writes nothing");
  }
  for (const std::string& name : fuzz::FolderNames()) {
    Require(!name.starts_with(".level-tool-"), "no temporary file is left");
  }
  if (HasCalcSignature(data, size)) {
    status = Run({"level-tool", "info", "abcd.89s", "--json"}, complaint);
    Require(status == (check == CalcStringCheck::None ? 0 : 2), "info takes and refuses what unpack does");
  }
  return 0;
}
