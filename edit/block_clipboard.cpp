#include "edit/block_clipboard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "edit/block_text.h"
#include "edit/blocks.h"
#include "platform/clipboard.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

constexpr char kKeptBlockName[] = "copied-block.txt";

// The text of a block on its way to the clipboard or the kept file, or of
// one read from there: room for what is read and one byte more, which tells
// a text over the limit; reserved once, so no key allocates it.
char blockText[kMostBlockTextRead + 1];
static_assert(kMostBlockText < sizeof blockText, "the widest block's text fits");

// A block being read, which becomes the copied block only once it is read whole.
CopiedBlock readBlock;

// This run copied a block, or took one from the clipboard: it is kept at the end.
bool keepAtEnd = false;
// When copiedBlock became what it is (FileClockNow), to tell it from a
// kept block another editor wrote since.
long long copiedAt = 0;

bool OnlyBlanks(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
  }
  return true;
}

void TakeReadBlock() {
  copiedBlock.columns = readBlock.columns;
  copiedBlock.rows = readBlock.rows;
  std::memcpy(copiedBlock.cells, readBlock.cells,
              static_cast<size_t>(readBlock.columns) * static_cast<size_t>(readBlock.rows));
}

// The kept block's file, when it is there and holds a block, and when it
// was written.
bool ReadKeptBlock(long long* writtenAt) {
  const std::string path = KeptBlockPath();
  if (path.empty()) return false;
  std::string problem;
  const int fd = OpenInputFile(path.c_str(), problem);
  if (fd < 0) return false;
  FileIdentity identity;
  const bool known = ReadFileIdentity(fd, identity);
  const long got = ReadAt(fd, blockText, sizeof blockText, 0);
  CloseFile(fd);
  if (!known) return false;
  *writtenAt = identity.modified;
  if (got <= 0 || static_cast<size_t>(got) > kMostBlockTextRead) return false;
  char why[80];
  return DecodeBlockText(blockText, static_cast<size_t>(got), &readBlock, why, sizeof why);
}

}  // namespace

std::string KeptBlockPath() {
  const std::string folder = UserStateFolder();
  return folder.empty() ? "" : JoinPath(folder, kKeptBlockName);
}

void PutCopiedBlockOnClipboard() {
  keepAtEnd = true;
  copiedAt = FileClockNow();
  if (EncodeBlockText(copiedBlock, blockText, sizeof blockText) > 0) PutTextOnClipboard(blockText);
}

PasteSource TakeBlockToPaste(char* why, size_t whySize) {
  if (whySize > 0) why[0] = '\0';
  // Text over the limit is dropped as soon as it is read; only blanks and
  // line ends count as no text.
  const size_t length = ReadTextOnClipboard(blockText, kMostBlockTextRead);
  if (length > kMostBlockTextRead) {
    std::snprintf(why, whySize, "over 1 MiB of text");
  } else if (length > 0 && !OnlyBlanks(blockText, length) &&
             DecodeBlockText(blockText, length, &readBlock, why, whySize)) {
    TakeReadBlock();
    keepAtEnd = true;
    copiedAt = FileClockNow();
    return PasteSource::Clipboard;
  }
  // The newer of this run's block and the kept one: another editor, on
  // another level, may have copied and ended since this one copied.
  long long keptAt = 0;
  if (ReadKeptBlock(&keptAt) && (copiedBlock.columns == 0 || keptAt >= copiedAt)) {
    TakeReadBlock();
    copiedAt = keptAt;
    return PasteSource::Kept;
  }
  return copiedBlock.columns > 0 ? PasteSource::Copied : PasteSource::None;
}

void KeepCopiedBlock() {
  if (!keepAtEnd || copiedBlock.columns == 0) return;
  // Another editor that copied later and ended first kept the newer block.
  long long keptAt = 0;
  if (ReadKeptBlock(&keptAt) && keptAt > copiedAt) return;
  const std::string path = KeptBlockPath();
  const size_t length = EncodeBlockText(copiedBlock, blockText, sizeof blockText);
  if (path.empty() || length == 0) return;
  if (!MakeFolders(FolderOfPath(path))) {
    std::fprintf(stderr, "Quillmoor: the copied block can't be kept in \"%s\": %s\n", path.c_str(),
                 std::strerror(errno));
    return;
  }
  SafeReplace replace;
  PrepareReplace(replace, path, path + "-XXXXXX");
  // A new file's permissions, whatever another program left there.
  replace.mode = DefaultFileMode();
  RemoveStaleTemporaries(replace);
  if (!BeginReplace(replace) || !WriteReplace(replace, blockText, length) || !CommitReplace(replace)) {
    std::fprintf(stderr, "Quillmoor: the copied block can't be kept in \"%s\": %s\n", path.c_str(),
                 DescribeReplaceFailure(replace).c_str());
  }
}
