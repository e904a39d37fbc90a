/*
 * Describes levels and calculator files as text or JSON, prints a level as a grid of numbers, and
 * compares two levels cell by cell. A command loads its input first and leaves with status 2
 * through ReportToolError if that is refused, then prints to out and ends in FinishOutput, so a
 * failed write still changes the exit status. The info report of a level counts cells from the
 * shared tileMap, so the level must be loaded before the counting. The info report of a calculator
 * file counts straight from its bytes, while text and diff read cells from their own LevelSource
 * objects.
 */
#include "level_tool/level_report.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "converter/calc_file.h"
#include "level/file_names.h"
#include "level/level_format.h"
#include "level/level_settings.h"
#include "level/tile_map.h"
#include "level_tool/level_source.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

// The words go into both the text and the JSON report. RunCalcFileInfo spells "its size" and
// "--width" itself, so a change of wording here has to be made there too.
const char* WidthSourceText(WidthSource source) {
  switch (source) {
    case WidthSource::LengthText:
      return "length.txt";
    case WidthSource::Default:
      return "default";
    case WidthSource::Option:
      return "--width";
    case WidthSource::OwnSize:
      return "its size";
  }
  // Reached only by a value outside the listed cases. With no default label, a compiler can warn
  // when a new WidthSource has no case.
  return "";
}

// A JSON string: quotes, backslashes and control bytes escaped; bytes of a
// name that is not UTF-8 become U+FFFD, so the document stays valid.
std::string JsonString(const std::string& text) {
  // The result carries its own quotes, so callers print it with a bare %s. Each pass of the loop
  // takes one whole character or one bad byte, and i moves on in every branch.
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
      ++i;
    } else if (c < 0x80) {
      json += static_cast<char>(c);
      ++i;
    } else {
      // The lead byte gives the sequence length. Stray continuation bytes 0x80 to 0xBF and the
      // leads 0xC0 and 0xC1 get 0. 0xF5 and above fall into the 3 of the second test, and the c <
      // 0xF5 below rejects them.
      size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
      bool valid = length != 0 && i + length <= text.size() && c < 0xF5;
      // Continuation bytes have the form 10xxxxxx. The loop runs only while valid holds, so a
      // sequence cut off by the end of the text is never read past that end.
      for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid && length == 3) {
        unsigned char next = static_cast<unsigned char>(text[i + 1]);
        // After 0xE0 a second byte below 0xA0 would be an overlong form. After 0xED one from 0xA0
        // up would encode a surrogate, which UTF-8 doesn't allow.
        valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0);
      }
      if (valid && length == 4) {
        unsigned char next = static_cast<unsigned char>(text[i + 1]);
        // After 0xF0 a second byte below 0x90 is an overlong form, and after 0xF4 one from 0x90 up
        // lies beyond U+10FFFF.
        valid = !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
      }
      if (valid) {
        json.append(text, i, length);
        i += length;
      } else {
        json += "\\ufffd";
        // Only the one bad byte is passed over, so the next is judged afresh: the bytes C3 41 give
        // U+FFFD and then "A".
        ++i;
      }
    }
  }
  return json + "\"";
}

// The two column fields are set together: either both are -1 or both are real columns with first
// <= last. The printers test only the first. Both summarising functions add to or fill in a fresh
// object, so don't reuse one for a second level.
struct LevelSummary {
  int64_t tileCounts[256] = {};
  int32_t firstUsedColumn = -1;  // -1: every cell is 0
  int32_t lastUsedColumn = -1;
};

// Walks the cells of the loaded tile map, so the counts add up to its width times kLevelRows.
// Columns go from left to right, so the first used one is kept and the last is overwritten each
// time.
void SummariseTileMap(LevelSummary& summary) {
  for (int32_t column = 0; column < tileMap.width; ++column) {
    bool used = false;
    for (int32_t row = 0; row < kLevelRows; ++row) {
      uint8_t cell = tileMap.GetCell(column, row);
      ++summary.tileCounts[cell];
      used = used || cell != 0;
    }
    if (used) {
      if (summary.firstUsedColumn < 0) summary.firstUsedColumn = column;
      summary.lastUsedColumn = column;
    }
  }
}

// The same from the level file's bytes, read as the editor reads them at
// width: bytes past the cells are no cell, cells past the bytes hold 0.
// Four tables of counts let the counting of neighbouring bytes overlap, so
// that it goes at about the rate the processor stores (each count is one
// store). Sixteen bytes a step keep the loop's own branch out of the cost:
// at four a step, a branch that the build happened to place across a 64-byte
// line made the count half again as slow.
void SummariseLevelBytes(const uint8_t* bytes, size_t count, int32_t width, LevelSummary& summary) {
  const size_t cells = static_cast<size_t>(width) * kLevelRows;
  // Only bytes that are also cells are counted. With width 2 there are 24 cells: of 30 bytes the
  // first 24 count, and 20 bytes leave 4 cells without one.
  const size_t given = count < cells ? count : cells;
  uint32_t counts[4][256] = {};
  auto countFour = [&counts, bytes](size_t at) {
    ++counts[0][bytes[at]];
    ++counts[1][bytes[at + 1]];
    ++counts[2][bytes[at + 2]];
    ++counts[3][bytes[at + 3]];
  };
  size_t i = 0;
  // Written as i + 16 <= given because given - 16 would wrap round for a level shorter than 16
  // bytes. With 40 bytes this loop takes 32 and the next one the last 8.
  for (; i + 16 <= given; i += 16) {
    countFour(i);
    countFour(i + 4);
    countFour(i + 8);
    countFour(i + 12);
  }
  for (; i < given; ++i) ++counts[0][bytes[i]];
  // The four tables are partial counts of the same tiles, and a tile's total is their sum. The
  // tail loop used table 0 only.
  for (int tile = 0; tile < 256; ++tile) {
    summary.tileCounts[tile] = counts[0][tile] + counts[1][tile] + counts[2][tile] + counts[3][tile];
  }
  // Cells the file doesn't reach hold 0, so they count as tile 0: 4 more for 20 bytes at width 2.
  summary.tileCounts[0] += static_cast<int64_t>(cells - given);
  // A column is used when one of its 12 bytes is not 0: the first such
  // column from the left, the last from the right.
  const size_t columns = (given + kLevelRows - 1) / kLevelRows;
  // The last column may be cut short, so its end is held to given: with 25 bytes there are 3
  // columns, and column 2 has only byte 24. Its missing cells hold 0 and could not make it used.
  auto used = [&](size_t column) {
    const size_t start = column * kLevelRows;
    const size_t end = start + kLevelRows < given ? start + kLevelRows : given;
    uint8_t any = 0;
    for (size_t at = start; at < end; ++at) any |= bytes[at];
    return any != 0;
  };
  for (size_t column = 0; column < columns; ++column) {
    if (!used(column)) continue;
    summary.firstUsedColumn = static_cast<int32_t>(column);
    break;
  }
  // The test compares before it decrements, so the body sees columns - 1 down to 0 and the
  // unsigned counter does no harm at 0. The search is skipped when the first one found nothing,
  // which leaves both fields at -1.
  for (size_t column = columns; summary.firstUsedColumn >= 0 && column-- > 0;) {
    if (!used(column)) continue;
    summary.lastUsedColumn = static_cast<int32_t>(column);
    break;
  }
}

// How much of the largest level the converter packs the level bytes take,
// as a percentage with one decimal.
std::string ShareText(int64_t levelBytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(levelBytes) / kMaxCalcLevelLength);
  return text;
}

// The same share as a fraction, not a percentage: half of the largest level is 0.5000 here and
// 50.0% in ShareText.
std::string ShareJson(int64_t levelBytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(levelBytes) / kMaxCalcLevelLength);
  return text;
}

// Whether the converter would pack the file: it exists, its size is known
// and within the largest level.
bool Packable(const LevelSource& source) {
  // With sizeIsAtLeast set, sizeOnDisk is only a lower bound, so it can't show that the file fits.
  // A file of exactly kMaxCalcLevelLength bytes still does.
  return source.exists && !source.sizeIsAtLeast && source.sizeOnDisk <= kMaxCalcLevelLength;
}

// The decimal digits of value written at `at`; returns the end.
char* PutNumber(char* at, uint64_t value) { return std::to_chars(at, at + 20, value).ptr; }

// A string literal written at `at`, without its terminating zero.
template <size_t N>
char* PutLiteral(char* at, const char (&text)[N]) {
  // N counts the terminating zero, so for "},\n" N is 4 and 3 bytes are copied. The argument must
  // be an array, since its length comes from its type.
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// A report's counts are made in one buffer and written at once: a level may
// use every tile number, and 256 formatted writes cost more than all the
// counting. A line is at most 32 bytes: "  tile 255: ", 19 digits and the
// newline.
constexpr size_t kCountsTextSize = 256 * 32 + 128;

void PrintCountsText(const LevelSummary& summary, std::FILE* out) {
  // The 128 bytes beyond the 256 lines are for the heading lines, which take under 80 bytes even
  // with two 10-digit columns. Nothing checks the space while writing, so longer wording must be
  // weighed against kCountsTextSize.
  char text[kCountsTextSize];
  char* at = text;
  // The -1 has to be caught before PutNumber, which takes an unsigned value and would print it as
  // a huge number.
  if (summary.firstUsedColumn < 0) {
    at = PutLiteral(at, "columns holding a tile other than 0: none\n");
  } else {
    at = PutLiteral(at, "columns holding a tile other than 0: ");
    at = PutNumber(at, static_cast<uint64_t>(summary.firstUsedColumn));
    at = PutLiteral(at, " to ");
    at = PutNumber(at, static_cast<uint64_t>(summary.lastUsedColumn));
    *at++ = '\n';
  }
  at = PutLiteral(at, "cells per tile:\n");
  for (int tile = 0; tile < 256; ++tile) {
    if (summary.tileCounts[tile] == 0) continue;
    // "  tile %3d: "
    char line[] = "  tile    : ";
    // Positions 7 to 9 are the three digit places, and unused ones stay blank to keep the numbers
    // right-aligned. Tile 7 gives "tile   7:", tile 42 "tile  42:", and tile 105 keeps its middle
    // 0 because the second test looks at the whole number.
    if (tile >= 100) line[7] = static_cast<char>('0' + tile / 100);
    if (tile >= 10) line[8] = static_cast<char>('0' + tile / 10 % 10);
    line[9] = static_cast<char>('0' + tile % 10);
    at = PutLiteral(at, line);
    at = PutNumber(at, static_cast<uint64_t>(summary.tileCounts[tile]));
    *at++ = '\n';
  }
  // The buffer has no terminating zero, so its length comes from the end pointer. The result isn't
  // tested here: a failed write stays marked on the stream, and FinishOutput finds it.
  std::fwrite(text, 1, static_cast<size_t>(at - text), out);
}

// Ends the JSON document as well: the closing brace of the object its caller opened is written
// here, so it must be the last thing printed. An entry takes at most 28 bytes, the ", " and 19
// digits included, so the buffer sized for text lines holds these too.
void PrintCountsJson(const LevelSummary& summary, std::FILE* out) {
  char text[kCountsTextSize];
  char* at = PutLiteral(text, "  \"tileCounts\": {");
  bool first = true;
  for (int tile = 0; tile < 256; ++tile) {
    if (summary.tileCounts[tile] == 0) continue;
    if (!first) at = PutLiteral(at, ", ");
    first = false;
    *at++ = '"';
    at = PutNumber(at, static_cast<uint64_t>(tile));
    at = PutLiteral(at, "\": ");
    at = PutNumber(at, static_cast<uint64_t>(summary.tileCounts[tile]));
  }
  at = PutLiteral(at, "},\n");
  if (summary.firstUsedColumn < 0) {
    at = PutLiteral(at, "  \"firstUsedColumn\": null,\n  \"lastUsedColumn\": null\n}\n");
  } else {
    at = PutLiteral(at, "  \"firstUsedColumn\": ");
    at = PutNumber(at, static_cast<uint64_t>(summary.firstUsedColumn));
    at = PutLiteral(at, ",\n  \"lastUsedColumn\": ");
    at = PutNumber(at, static_cast<uint64_t>(summary.lastUsedColumn));
    at = PutLiteral(at, "\n}\n");
  }
  std::fwrite(text, 1, static_cast<size_t>(at - text), out);
}

void PrintInfoText(const LevelSource& source, const std::string& fault, const LevelSummary& summary, std::FILE* out) {
  PrintText(out, "file: %s\n", ShowForMessage(source.name, std::string::npos).c_str());
  if (source.widthSource == WidthSource::Default) {
    PrintText(out, "width: %d columns (the editor's default: there is no length.txt here)\n",
              static_cast<int>(source.width));
  } else {
    // "040" is 32: said as the editor says it.
    std::string octal = source.widthSource == WidthSource::LengthText ? OctalWidthNote() : "";
    PrintText(out, "width: %d columns (from %s)%s\n", static_cast<int>(source.width),
              WidthSourceText(source.widthSource), octal.c_str());
  }
  if (source.exists) {
    PrintText(out, "size on disk: %lld bytes%s\n", static_cast<long long>(source.sizeOnDisk),
              source.sizeIsAtLeast ? " or more" : "");
  } else {
    PrintText(out, "size on disk: no such file\n");
  }
  if (fault.empty()) {
    PrintText(out, "well-formed: yes\n");
  } else {
    PrintText(out, "well-formed: no: %s\n", fault.c_str());
  }
  // A missing file gets neither of the two lines. One too large, or known only as "or more", gets
  // the second.
  if (Packable(source)) {
    PrintText(out,
              "packed: abcd.89s would have %lld bytes; the level takes %s of the %u level bytes the converter "
              "packs at most\n",
              static_cast<long long>(source.sizeOnDisk + kCalcStringOverhead), ShareText(source.sizeOnDisk).c_str(),
              static_cast<unsigned>(kMaxCalcLevelLength));
  } else if (source.exists) {
    PrintText(out, "packed: no: the converter packs at most %u level bytes\n",
              static_cast<unsigned>(kMaxCalcLevelLength));
  }
  PrintCountsText(summary, out);
}

// The same keys appear whatever the file is like, with null where there is no value, so a reader
// of the JSON needn't test whether a key is there.
void PrintInfoJson(const LevelSource& source, const std::string& fault, const LevelSummary& summary, std::FILE* out) {
  PrintText(out, "{\n  \"file\": %s,\n  \"kind\": \"level\",\n", JsonString(source.name).c_str());
  PrintText(out, "  \"width\": %d,\n  \"widthFrom\": %s,\n", static_cast<int>(source.width),
            JsonString(WidthSourceText(source.widthSource)).c_str());
  PrintText(out, "  \"exists\": %s,\n", source.exists ? "true" : "false");
  if (source.exists) {
    PrintText(out, "  \"sizeOnDisk\": %lld,\n", static_cast<long long>(source.sizeOnDisk));
  } else {
    PrintText(out, "  \"sizeOnDisk\": null,\n");
  }
  PrintText(out, "  \"sizeIsAtLeast\": %s,\n", source.sizeIsAtLeast ? "true" : "false");
  PrintText(out, "  \"wellFormed\": %s,\n", fault.empty() ? "true" : "false");
  // null goes out without quotes, while JsonString brings its own. Its temporary string lives
  // until the whole call has ended, so the pointer is still good inside PrintText.
  PrintText(out, "  \"problem\": %s,\n", fault.empty() ? "null" : JsonString(fault).c_str());
  if (Packable(source)) {
    PrintText(out, "  \"calcFileSize\": %lld,\n  \"calcShare\": %s,\n",
              static_cast<long long>(source.sizeOnDisk + kCalcStringOverhead), ShareJson(source.sizeOnDisk).c_str());
  } else {
    PrintText(out, "  \"calcFileSize\": null,\n  \"calcShare\": null,\n");
  }
  PrintCountsJson(summary, out);
}

// Both ends are included: 5 and 5 give "column 5", 32 and 39 give "columns 32 to 39".
std::string ColumnRange(int32_t first, int32_t last) {
  if (first == last) return "column " + std::to_string(first);
  return "columns " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

const std::string& ToolName() {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kBuiltName = "level-tool";
  return ThisProgramName().empty() ? kBuiltName : ThisProgramName();
}

// The return value is always 2, the exit status for errors, so a command can report and leave in
// one statement.
int ReportToolError(std::FILE* err, const std::string& reason) {
  // Names in a reason may come from length.txt or the command line: their
  // control bytes are shown, never sent to the terminal. A way out after a
  // blank line (the editor's refusals have one) comes on lines of its own.
  std::string shown;
  // Splits the reason at blank lines and joins the parts with a single newline. For "a\n\nb" the
  // parts start at 0 and 3, and the next start, 6, is past the end. The newlines between parts are
  // added after ShowForMessage has run, so it doesn't see them.
  for (size_t at = 0; at <= reason.size();) {
    size_t end = reason.find("\n\n", at);
    if (end == std::string::npos) end = reason.size();
    shown += (at == 0 ? "" : "\n") + ShowForMessage(reason.substr(at, end - at), std::string::npos);
    at = end + 2;
  }
  PrintText(err, "%s: %s\n", ToolName().c_str(), shown.c_str());
  return 2;
}

int FinishOutput(std::FILE* out, std::FILE* err) {
  // Output may sit in the stdio buffer until now, so a full disk or closed pipe can first show in
  // this flush. ferror adds the failures of earlier writes, whose results the printing code
  // doesn't test.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  return ReportToolError(err, std::string("standard output: cannot be written (") + std::strerror(errno) + ")");
}

int WriteOutput(std::FILE* out, std::FILE* err, const void* bytes, size_t size) {
  // A stream without a descriptor (a memory stream) takes them through stdio.
  const int fd = fileno(out);
  if (fd < 0) {
    std::fwrite(bytes, 1, size, out);
    return FinishOutput(out, err);
  }
  // The flush comes first because the bytes go straight to the descriptor: text still in the stdio
  // buffer would otherwise come out after them. If it fails, nothing more is written.
  if (std::fflush(out) == 0 && WriteAll(fd, bytes, size)) return 0;
  return ReportToolError(err, std::string("standard output: cannot be written (") + std::strerror(errno) + ")");
}

namespace {

// info of a calculator file: what it holds, checked as unpack checks it, and
// the level summary of its level bytes when their width is known (their own
// size, or --width).
int RunCalcFileInfo(CalcFile& file, const ToolOptions& options, std::FILE* out, std::FILE* err) {
  // The contents are read only once this check has passed.
  std::string refusal = CheckCalcFile(file);
  if (!refusal.empty()) return ReportToolError(err, refusal);
  const CalcString& level = file.contents;
  // -1 stands for "no last byte", so an empty level never indexes before its first byte.
  const int lastByte = level.levelLength > 0 ? level.levelBytes[level.levelLength - 1] : -1;
  const int32_t ownWidth = WellFormedLevelWidth(level.levelLength, lastByte);
  // The level's own size wins over --width, which counts only when the size gives no width. 0
  // means unknown: the summary is then not made, and the counts are left out or printed as null.
  const int32_t width = ownWidth != 0 ? ownWidth : options.hasWidth ? options.width : 0;
  const char* widthFrom = ownWidth != 0 ? "its size" : options.hasWidth ? "--width" : nullptr;
  const std::string fault = DescribeLevelFormatFault(level.levelLength, lastByte);
  LevelSummary summary;
  if (width != 0) SummariseLevelBytes(level.levelBytes, level.levelLength, width, summary);
  const char* signature = level.signature89 ? kCalcSignature89 : kCalcSignature;
  const std::string folder = level.folder;
  if (options.json) {
    PrintText(out, "{\n  \"file\": %s,\n  \"kind\": \"calculator file\",\n", JsonString(file.name).c_str());
    PrintText(out, "  \"signature\": %s,\n  \"folder\": %s,\n  \"variable\": %s,\n", JsonString(signature).c_str(),
              JsonString(folder).c_str(), JsonString(kCalcVariableName).c_str());
    PrintText(out, "  \"sizeOnDisk\": %zu,\n  \"levelCount\": %d,\n  \"levelBytes\": %u,\n", file.size,
              level.levelCount, static_cast<unsigned>(level.levelLength));
    PrintText(out, "  \"calcShare\": %s,\n", ShareJson(level.levelLength).c_str());
    // widthFrom is null only when width is 0, so this test also guards its use as a string.
    if (width != 0) {
      PrintText(out, "  \"width\": %d,\n  \"widthFrom\": %s,\n", static_cast<int>(width),
                JsonString(widthFrom).c_str());
    } else {
      PrintText(out, "  \"width\": null,\n  \"widthFrom\": null,\n");
    }
    PrintText(out, "  \"wellFormed\": %s,\n", ownWidth != 0 ? "true" : "false");
    PrintText(out, "  \"problem\": %s,\n", fault.empty() ? "null" : JsonString(fault).c_str());
    if (width != 0) {
      PrintCountsJson(summary, out);
    } else {
      // PrintCountsJson would have closed the document, so this branch has to write the last brace
      // itself.
      PrintText(out, "  \"tileCounts\": null,\n  \"firstUsedColumn\": null,\n  \"lastUsedColumn\": null\n}\n");
    }
    return FinishOutput(out, err);
  }
  PrintText(out, "file: %s\n", ShowForMessage(file.name, std::string::npos).c_str());
  PrintText(out, "kind: calculator file (signature \"%s\"), string \"%s\" in folder %s\n", signature, kCalcVariableName,
            QuoteForMessage(folder, std::string::npos).c_str());
  PrintText(out, "size on disk: %zu bytes\n", file.size);
  PrintText(out, "levels: %d\n", level.levelCount);
  PrintText(out, "level bytes: %u, %s of the %u the converter packs at most\n",
            static_cast<unsigned>(level.levelLength), ShareText(level.levelLength).c_str(),
            static_cast<unsigned>(kMaxCalcLevelLength));
  if (width != 0) {
    PrintText(out, "width: %d columns (from %s)\n", static_cast<int>(width), widthFrom);
  } else {
    PrintText(out, "width: unknown (give it with --width W)\n");
  }
  if (ownWidth != 0) {
    PrintText(out, "well-formed: yes\n");
  } else {
    PrintText(out, "well-formed: no: %s\n", fault.c_str());
  }
  if (width != 0) PrintCountsText(summary, out);
  return FinishOutput(out, err);
}

}  // namespace

int RunInfo(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  // A calculator file is known by its signature, whatever its name.
  if (options.files.size() == 1) {
    CalcFile file;
    // A failed read isn't reported here: the file goes on to LoadEditorLevel, which gives its own
    // refusal if it has one. The signature is looked at only after a successful read.
    if (ReadCalcFileBytes(options.files[0], file).empty() && HasCalcSignature(file.bytes.get(), file.size)) {
      return RunCalcFileInfo(file, options, out, err);
    }
  }
  LevelSource source;
  std::string refusal = LoadEditorLevel(options, source);
  if (!refusal.empty()) return ReportToolError(err, refusal);
  LevelSummary summary;
  // Must follow LoadEditorLevel, since it counts what the tile map holds at that moment.
  SummariseTileMap(summary);
  std::string fault = DescribeLevelFault(source, source.width);
  if (options.json) {
    PrintInfoJson(source, fault, summary, out);
  } else {
    PrintInfoText(source, fault, summary, out);
  }
  return FinishOutput(out, err);
}

namespace {

// A file that is no well-formed level, for git's text conversion, which
// must not fail: what is wrong with it, then its bytes laid out as cells, 12
// a column ("-" past its end).
void PrintBytesAsText(const LevelSource& source, std::FILE* out) {
  std::string line = "not a well-formed level (" + DescribeOwnSizeFault(source) + ")";
  // head may hold only the beginning of the file, so the line says how many bytes the grid below
  // shows.
  if (static_cast<int64_t>(source.head.size()) < source.sizeOnDisk || source.sizeIsAtLeast) {
    line += "; its first " + std::to_string(source.head.size()) + " bytes";
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
  const size_t columns = (source.head.size() + kLevelRows - 1) / kLevelRows;
  // An empty file has no columns, and the extra test keeps it from printing a blank line for each
  // row.
  for (int32_t row = 0; columns > 0 && row < kLevelRows; ++row) {
    line.clear();
    for (size_t column = 0; column < columns; ++column) {
      // Bytes run down a column before going on to the next, while the text goes across: with 12
      // rows, byte 13 is column 1, row 1, the second number on the second line.
      size_t at = column * kLevelRows + static_cast<size_t>(row);
      char cell[8];
      if (at < source.head.size()) {
        std::snprintf(cell, sizeof cell, column == 0 ? "%3d" : " %3d", source.head[at]);
      } else {
        std::snprintf(cell, sizeof cell, column == 0 ? "%3s" : " %3s", "-");
      }
      line += cell;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
}

}  // namespace

int RunText(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  LevelSource source;
  const std::string& name = options.files[0];
  if (options.anyFile && !options.hasWidth) {
    std::string refusal = ReadLevelSource(name, source);
    // A missing file is not a refusal from ReadLevelSource but shows in source.exists, so it is
    // made an error here. Even with anyFile there would be nothing to print.
    if (refusal.empty() && !source.exists) refusal = name + ": cannot be opened (" + std::strerror(ENOENT) + ")";
    if (!refusal.empty()) return ReportToolError(err, refusal);
    // A file that can be read but is no level still ends with status 0 unless the output fails. A
    // well-formed one goes on to the normal path below. With --width this whole block is skipped.
    if (WellFormedWidth(source) == 0) {
      PrintBytesAsText(source, out);
      return FinishOutput(out, err);
    }
  }
  std::string refusal = LoadOwnLevel(name, options, source);
  if (!refusal.empty()) return ReportToolError(err, refusal);
  std::string line;
  // One line of text is one row of the level, with the columns across it. Three places fit any
  // tile up to 255, so the columns line up.
  for (int32_t row = 0; row < kLevelRows; ++row) {
    line.clear();
    for (int32_t column = 0; column < source.width; ++column) {
      char cell[8];
      std::snprintf(cell, sizeof cell, column == 0 ? "%3d" : " %3d", SourceCell(source, column, row));
      line += cell;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return FinishOutput(out, err);
}

// The status tells the outcome, as with diff: 0 for equal levels, 1 for a difference in cells or
// width, 2 for an error.
int RunDiff(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  LevelSource before;
  LevelSource after;
  std::string refusal = LoadOwnLevel(options.files[0], options, before);
  if (refusal.empty()) refusal = LoadOwnLevel(options.files[1], options, after);
  if (!refusal.empty()) return ReportToolError(err, refusal);

  // Only columns both levels have are compared cell by cell. From 40 to 32 columns, 0 to 31 are
  // compared and "columns 32 to 39 removed" is reported after them.
  int32_t common = before.width < after.width ? before.width : after.width;
  if (before.width != after.width) {
    PrintText(out, "%s is %d columns wide, %s %d: columns 0 to %d are compared\n",
              ShowForMessage(before.name, std::string::npos).c_str(), static_cast<int>(before.width),
              ShowForMessage(after.name, std::string::npos).c_str(), static_cast<int>(after.width),
              static_cast<int>(common - 1));
  }
  int64_t differing = 0;
  int32_t firstColumn = -1;
  int32_t lastColumn = -1;
  for (int32_t column = 0; column < common; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) {
      uint8_t old = SourceCell(before, column, row);
      uint8_t now = SourceCell(after, column, row);
      if (old == now) continue;
      PrintText(out, "column %d, row %d: %d -> %d\n", static_cast<int>(column), static_cast<int>(row), old, now);
      ++differing;
      // Columns are visited in rising order, so the first difference fixes firstColumn and the
      // latest one is always lastColumn.
      if (firstColumn < 0) firstColumn = column;
      lastColumn = column;
    }
  }
  std::string extra;
  if (after.width > before.width) {
    extra = ColumnRange(before.width, after.width - 1) + " added";
  } else if (before.width > after.width) {
    extra = ColumnRange(after.width, before.width - 1) + " removed";
  }
  if (!extra.empty()) PrintText(out, "%s\n", extra.c_str());

  std::string summary;
  // Equal means the same width as well as the same cells. Otherwise the line joins both findings,
  // such as "3 cells differ, in columns 5 to 9; columns 32 to 39 added".
  if (differing == 0 && extra.empty()) {
    summary = "the levels are equal (" + std::to_string(common) + " columns)";
  } else {
    if (differing == 0) {
      summary = "no cell differs in the common columns";
    } else {
      summary = std::to_string(differing) + (differing == 1 ? " cell differs" : " cells differ") + ", in " +
                ColumnRange(firstColumn, lastColumn);
    }
    if (!extra.empty()) summary += "; " + extra;
  }
  PrintText(out, "%s\n", summary.c_str());
  int status = FinishOutput(out, err);
  // A failed write outranks the comparison: status 2 is returned even when the levels differ,
  // since the list may be incomplete.
  if (status != 0) return status;
  return differing == 0 && extra.empty() ? 0 : 1;
}
