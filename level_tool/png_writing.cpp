#include "level_tool/png_writing.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level_tool/output_files.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string name;    // as given, for messages
  std::string target;  // at the end of its symbolic links
  SafeReplace replace;
  bool rowsRepeat = false;
  bool palette = false;
  uint32_t rowsWritten = 0;
  // What went wrong inside the library, for the message.
  char failure[160] = {};
};

namespace {

// libpng reports a failure by jumping back to the setjmp of the call that
// made it; the frames in between hold nothing that needs destroying.
[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  if (writer->failure[0] == 0) std::snprintf(writer->failure, sizeof writer->failure, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void WriteBytes(png_structp png, png_bytep bytes, png_size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (!WriteReplace(writer->replace, bytes, length)) {
    std::snprintf(writer->failure, sizeof writer->failure, "%s", DescribeReplaceFailure(writer->replace).c_str());
    png_error(png, writer->failure);
  }
}

void FlushBytes(png_structp) {}

bool IsPngStart(const unsigned char* head, size_t size) { return size >= 8 && png_sig_cmp(head, 0, 8) == 0; }

void FreeWriter(PngWriter* writer) {
  if (writer->png != nullptr) png_destroy_write_struct(&writer->png, &writer->info);
  delete writer;
}

// The library part of the start, apart from anything with a destructor.
bool StartImage(PngWriter* writer, uint32_t width, uint32_t height, const PngColour* palette, int paletteSize,
                bool rowsRepeat) {
  png_structp png = writer->png;
  png_infop info = writer->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, writer, WriteBytes, FlushBytes);
  // The widest level at the largest scale is wider than the library's
  // default limit of a million pixels.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  if (paletteSize > 0) {
    int depth = paletteSize <= 2 ? 1 : paletteSize <= 4 ? 2 : paletteSize <= 16 ? 4 : 8;
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < paletteSize; ++i) colours[i] = {palette[i].red, palette[i].green, palette[i].blue};
    png_set_PLTE(png, info, colours, paletteSize);
    png_write_info(png, info);
    // A scaled picture repeats rows. The "up" filter makes a repeat all
    // zeros, which deflate packs to almost nothing (its window is too short
    // to reach a whole row back); the rows themselves go unfiltered, which
    // suits palette indices best. Choosing both here keeps the previous row.
    if (rowsRepeat) png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_UP);
    // Rows come one byte a pixel; the library packs them to the depth.
    if (depth < 8) png_set_packing(png);
  } else {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (rowsRepeat) png_set_filter(png, 0, PNG_ALL_FILTERS);
  }
  return true;
}

bool WriteRow(PngWriter* writer, const uint8_t* row, bool repeat) {
  if (setjmp(png_jmpbuf(writer->png))) return false;
  // The first row keeps the choice made at the start, under which the
  // library sets up the previous row it needs for "up".
  if (writer->rowsRepeat && writer->rowsWritten > 0) {
    int normal = writer->palette ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
    png_set_filter(writer->png, 0, repeat ? PNG_FILTER_UP : normal);
  }
  png_write_row(writer->png, row);
  ++writer->rowsWritten;
  return true;
}

bool EndImage(PngWriter* writer) {
  if (setjmp(png_jmpbuf(writer->png))) return false;
  png_write_end(writer->png, writer->info);
  return true;
}

std::string LibraryFailure(const PngWriter* writer) {
  return writer->name + ": " + (writer->failure[0] != 0 ? writer->failure : "the PNG library failed");
}

}  // namespace

PngWriter* BeginPng(const std::string& name, uint32_t width, uint32_t height, const PngColour* palette, int paletteSize,
                    bool rowsRepeat, std::string& error) {
  PngWriter* writer = new (std::nothrow) PngWriter;
  if (writer == nullptr) {
    error = name + ": out of memory";
    return nullptr;
  }
  writer->name = name;
  // Like the level save: a picture that is a symbolic link is replaced at
  // the end of its chain, so the link stays a link.
  // The path is the user's own, so its links may lead anywhere.
  writer->target = name;
  std::string linkProblem;
  if (!FollowSymbolicLinks(writer->target, linkProblem)) {
    error = name + ": cannot follow its symbolic links";
    delete writer;
    return nullptr;
  }
  // A mistyped -o must not cost a level or a tile sheet: only a writable
  // PNG, an empty file or nothing is replaced. A FIFO or a device is not even
  // opened, as that could wait for good or act on the device.
  if (!MayReplaceOutput(name, writer->target, IsPngStart, "a PNG picture", error)) {
    delete writer;
    return nullptr;
  }
  PrepareReplace(writer->replace, writer->target, JoinPath(FolderOfPath(writer->target), ".level-tool-XXXXXX"));
  // What a killed run left; never another running level tool's.
  RemoveStaleTemporaries(writer->replace);
  if (!BeginReplace(writer->replace) || !OpenReplaceStream(writer->replace)) {
    error = name + ": " + DescribeReplaceFailure(writer->replace);
    AbandonPng(writer);
    return nullptr;
  }
  writer->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer, FailPng, IgnoreWarning);
  if (writer->png != nullptr) writer->info = png_create_info_struct(writer->png);
  if (writer->png == nullptr || writer->info == nullptr) {
    error = name + ": the PNG library could not start";
    AbandonPng(writer);
    return nullptr;
  }
  writer->rowsRepeat = rowsRepeat;
  writer->palette = paletteSize > 0;
  if (!StartImage(writer, width, height, palette, paletteSize, rowsRepeat)) {
    error = LibraryFailure(writer);
    AbandonPng(writer);
    return nullptr;
  }
  return writer;
}

bool WritePngRow(PngWriter* writer, const uint8_t* row, bool repeat, std::string& error) {
  if (WriteRow(writer, row, repeat)) return true;
  error = LibraryFailure(writer);
  return false;
}

bool FinishPng(PngWriter* writer, std::string& error) {
  if (!EndImage(writer)) {
    error = LibraryFailure(writer);
    AbandonPng(writer);
    return false;
  }
  // The picture gets the permissions of the file it replaces, or those of a
  // new file.
  if (!CommitReplace(writer->replace)) {
    error = writer->name + ": " + DescribeReplaceFailure(writer->replace);
    AbandonPng(writer);
    return false;
  }
  FreeWriter(writer);
  return true;
}

// Its replace, destroyed uncommitted, takes the temporary file away.
void AbandonPng(PngWriter* writer) {
  if (writer != nullptr) FreeWriter(writer);
}
