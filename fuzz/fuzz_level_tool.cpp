// The level tool's command line and its reading of level files, through
// RunLevelTool in a private folder. Input: one byte n, n bytes of text, then
// the bytes of "a.lvl". The text's first line is "length.txt", each further
// line one argument; "b.lvl" is "a.lvl" with every other byte cleared.
// Properties: the exit status is 0 or 2 (diff also 1); a refusal is one line
// on standard error, naming the tool, and nothing else fails silently; text
// prints 12 lines (with --any-file, a file that is no level a line and
// none or 12 more); a picture leaves the PNG and no temporary file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "level_tool/level_tool.h"
#include "level_tool/tool_options.h"

namespace {

using fuzz::Require;

// Pictures are drawn only this many cells wide at most, so that a run stays
// short; the whole picture is the same code drawing more columns.
constexpr int64_t kLargestPictureCells = 64;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

void ClearRunFiles() {
  for (const std::string& name : fuzz::FolderNames()) {
    if (name != "EX.BMP" && unlink(name.c_str()) != 0) rmdir(name.c_str());
  }
}

std::string Captured(std::FILE* stream, char*& buffer, size_t& size) {
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

void PutLittle(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 640 x 480 8-bit sheet: a grey ramp palette with pure red at 200, and
// tiles of a pattern with a key-coloured diagonal.
std::vector<uint8_t> MakeSheet() {
  std::vector<uint8_t> bmp = {'B', 'M'};
  PutLittle(bmp, 1078 + 640 * 480, 4);
  PutLittle(bmp, 0, 4);
  PutLittle(bmp, 1078, 4);
  for (uint32_t value : {40u, 640u, 480u}) PutLittle(bmp, value, 4);
  PutLittle(bmp, 1, 2);
  PutLittle(bmp, 8, 2);
  for (uint32_t value : {0u, 640u * 480u, 0u, 0u, 256u, 0u}) PutLittle(bmp, value, 4);
  for (int i = 0; i < 256; ++i) {
    uint8_t grey = static_cast<uint8_t>(i);
    bool red = i == 200;
    for (uint8_t byte : {red ? uint8_t{0} : grey, red ? uint8_t{0} : grey, red ? uint8_t{255} : grey, uint8_t{0}}) {
      bmp.push_back(byte);
    }
  }
  for (int y = 479; y >= 0; --y) {
    for (int x = 0; x < 640; ++x) bmp.push_back(x % 32 == y % 32 ? 200 : static_cast<uint8_t>((x * 3 + y * 5) % 199));
  }
  return bmp;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterPrivateFolder();
  std::vector<uint8_t> sheet = MakeSheet();
  fuzz::WriteFile("EX.BMP", sheet.data(), sheet.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  std::vector<uint8_t> level;
  if (!fuzz::SplitInput(data, size, text, level)) return 0;
  ClearRunFiles();
  std::vector<std::string> lines = SplitLines(text);
  fuzz::WriteFile("length.txt", reinterpret_cast<const uint8_t*>(lines[0].data()), lines[0].size());
  fuzz::WriteFile("a.lvl", level.data(), level.size());
  std::vector<uint8_t> other = level;
  for (size_t i = 0; i < other.size(); i += 2) other[i] = 0;
  fuzz::WriteFile("b.lvl", other.data(), other.size());

  std::vector<const char*> argv = {"level-tool"};
  for (size_t i = 1; i < lines.size(); ++i) argv.push_back(lines[i].c_str());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  ToolOptions options;
  std::string refusal = ParseToolOptions(argc, argv.data(), options);
  // Sheets have a target of their own, which keeps this one's EX.BMP as it is.
  if (refusal.empty() && options.command == ToolCommand::Sheet) return 0;
  bool picture = refusal.empty() && options.command == ToolCommand::Picture;
  if (picture) {
    int64_t columns = options.hasColumns ? options.lastColumn - options.firstColumn + 1 : 5453;
    if (columns * options.scale > kLargestPictureCells) return 0;
  }

  char* outBuffer = nullptr;
  char* errBuffer = nullptr;
  size_t outSize = 0;
  size_t errSize = 0;
  std::FILE* out = open_memstream(&outBuffer, &outSize);
  std::FILE* err = open_memstream(&errBuffer, &errSize);
  Require(out != nullptr && err != nullptr, "the output can be captured");
  int status = RunLevelTool(argc, argv.data(), out, err);
  std::string printed = Captured(out, outBuffer, outSize);
  std::string complaint = Captured(err, errBuffer, errSize);

  bool diff = refusal.empty() && options.command == ToolCommand::Diff;
  Require(status == 0 || status == 2 || (diff && status == 1), "the exit status is 0, 1 for diff, or 2");
  Require(refusal.empty() || status == 2, "a refused command line fails");
  if (status == 2) {
    Require(complaint.starts_with("level-tool: ") && complaint.ends_with("\n"), "a failure says why");
  }
  if (status != 2 && refusal.empty() && options.command == ToolCommand::Text) {
    size_t newlines = 0;
    for (char c : printed) newlines += c == '\n';
    if (options.anyFile && printed.starts_with("not a well-formed level (")) {
      Require(newlines == 1 || newlines == 13, "a file that is no level shows as a line and its bytes' rows");
    } else {
      Require(newlines == 12, "text prints one line per row");
    }
  }
  if (picture) {
    std::vector<uint8_t> png;
    bool written = fuzz::ReadFile(options.outputName.c_str(), png);
    if (status == 0) Require(written && png.size() > 8 && png[1] == 'P', "a picture that succeeds is written");
    for (const std::string& name : fuzz::FolderNames()) {
      Require(!name.starts_with(".level-tool-"), "no temporary file is left");
    }
  }
  return 0;
}
