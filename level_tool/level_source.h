// Finding a level file, its width and its bytes, for the level tool's
// commands. Reads are bounded: no more of a file is kept than the widest
// level holds, whatever the file is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level_tool/tool_options.h"

// Default: the editor's 100 columns, as there is no length.txt here.
enum class WidthSource { LengthText, Default, Option, OwnSize };

// The end byte and one more, so that a file longer than any level shows.
constexpr size_t kLevelHeadBytes = 5453 * 12 + 2;

struct LevelSource {
  std::string name;
  int32_t width = 0;
  WidthSource widthSource = WidthSource::LengthText;
  bool exists = false;
  // A regular file's size; for anything else (a pipe, a device) the bytes
  // read, which stop at kLevelHeadBytes.
  int64_t sizeOnDisk = 0;
  bool sizeIsAtLeast = false;
  bool regular = false;
  std::vector<uint8_t> head;  // the first kLevelHeadBytes bytes at most
};

// Reads what the tool needs of the file `name`. A file that does not exist
// is no error here (exists stays false). Returns "" or the reason, for
// instance "vmr.lvl: cannot be read (Is a directory)".
std::string ReadLevelSource(const std::string& name, LevelSource& source);

// The width of a well-formed level of this file's size and last byte, or 0.
int32_t WellFormedWidth(const LevelSource& source);
// "" when the file is a well-formed level of `width` columns, else what is
// wrong with it, for a user.
std::string DescribeLevelFault(const LevelSource& source, int32_t width);

// Why a file that is no well-formed level of its own size isn't one, for
// instance "5 bytes, not 12 x a width from 19 to 5453, plus 1".
std::string DescribeOwnSizeFault(const LevelSource& source);

// Whether the current folder holds "length.txt" in any case, without the
// note the settings' own lookup prints.
bool HasSettingsFile();

// The level as the editor finds it (picture, info): the file given, else the
// one length.txt names; the width from --width, else from length.txt; the
// tile map filled as the editor fills it. Returns "" or the refusal.
std::string LoadEditorLevel(const ToolOptions& options, LevelSource& source);

// A file judged on its own (diff, text): its width from its size when it is
// a well-formed level, else from --width. Returns "" or the refusal.
std::string LoadOwnLevel(const std::string& name, const ToolOptions& options, LevelSource& source);

// Cell (column, row) of a loaded source as the editor reads the file at the
// source's width: bytes past the end of the file are 0.
inline uint8_t SourceCell(const LevelSource& source, int32_t column, int32_t row) {
  size_t at = static_cast<size_t>(column) * 12 + static_cast<size_t>(row);
  return at < source.head.size() ? source.head[at] : 0;
}
