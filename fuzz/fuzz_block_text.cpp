// The block text reader on arbitrary text, as the clipboard or the kept
// block's file may hand it over. Besides not crashing, a text it takes is a
// block of 1 to 12 rows by 1 to 5453 columns that, written out again, reads
// back as the same block; a text it refuses gets a reason of one line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "edit/block_text.h"
#include "fuzz/fuzz_common.h"

namespace {

using fuzz::Require;

CopiedBlock block;
CopiedBlock again;
char text[kMostBlockText + 1];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly the input, so a read past its end is caught.
  char* input = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(input, data, size);
  char why[80];
  if (DecodeBlockText(input, size, &block, why, sizeof why)) {
    Require(why[0] == '\0', "no reason on success");
    Require(block.rows >= 1 && block.rows <= kLevelRows, "rows in range");
    Require(block.columns >= 1 && block.columns <= kMaxLevelWidth, "columns in range");
    const size_t length = EncodeBlockText(block, text, sizeof text);
    Require(length == BlockTextSize(block) && length <= kMostBlockText && text[length] == '\0',
            "the block written out fits");
    Require(DecodeBlockText(text, length, &again, why, sizeof why), "the block written out reads back");
    Require(again.columns == block.columns && again.rows == block.rows &&
                std::memcmp(again.cells, block.cells, static_cast<size_t>(block.columns) * block.rows) == 0,
            "the same block");
  } else {
    const size_t length = strnlen(why, sizeof why);
    Require(length > 0 && length < sizeof why, "a reason within its buffer");
    Require(std::memchr(why, '\n', length) == nullptr, "the reason is one line");
  }
  std::free(input);
  return 0;
}
