/*
 * Carries a drawing from its file to the finished tile sheet. RunSheet settles the output name,
 * has ReadDrawing decode the picture and MakeSheet turn it into indexed pixels, and gives these to
 * WriteSheet. The helpers hand back a refusal as text, empty for success, and the first one ends
 * the run. The sheet is complete in memory before the target is touched, so a drawing that is
 * refused leaves an existing sheet as it was.
 */
#include "level_tool/sheet_files.h"

#include <cerrno>
#include <cstring>

#include "level/file_names.h"
#include "level/level_targets.h"
#include "level_tool/level_report.h"
#include "platform/bitmap_writing.h"
#include "platform/file_system.h"
#include "platform/gdi.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"

namespace {

// More than any PNG of a sheet's size holds, however it is stored: a larger
// file is refused before it is read.
constexpr long long kLargestDrawingFile = 64LL << 20;

// The error number is a parameter because a caller may have to close the file first, which can
// change errno.
std::string ErrnoText(const std::string& name, const char* what, int error) {
  return name + ": " + what + " (" + std::strerror(error) + ")";
}

std::string DescribeTooLarge(const std::string& name, uint64_t width, uint64_t height) {
  return name + " is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, larger than a tile sheet (640 x 480: 20 x 15 tiles of 32 x 32); crop it or scale it down to fit";
}

// The whole file, at most kLargestDrawingFile bytes.
std::string ReadWholeFile(int fd, const std::string& name, std::vector<uint8_t>& bytes) {
  EntryInfo info;
  if (!ReadOpenEntry(fd, info)) return ErrnoText(name, "cannot be read", errno);
  if (info.size > kLargestDrawingFile) {
    return name + " is " + std::to_string(static_cast<long long>(info.size)) +
           " bytes long, more than any PNG of a tile sheet's size holds";
  }
  bytes.resize(static_cast<size_t>(info.size));
  size_t got = 0;
  while (got < bytes.size()) {
    // Reads by offset, so the first bytes ReadDrawing has already looked at are read again here. A
    // short read only moves got on, and the loop asks for the rest.
    long n = ReadAt(fd, bytes.data() + got, bytes.size() - got, static_cast<long long>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoText(name, "cannot be read", errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);  // a file that shrank is judged by what is left
  return "";
}

// A BMP through the editor's own decoder, so that what it takes the tool
// takes, with what alpha a 32-bit file has.
std::string ReadBitmapDrawing(const std::string& name, RgbaImage& drawing) {
  HANDLE handle = LoadImageA(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (handle == nullptr) return name + ": " + LastImageLoadProblem();
  auto* bitmap = static_cast<HBITMAP>(handle);
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  std::string refusal;
  if (info.bmWidth > kSheetWidth || info.bmHeight > kSheetHeight) {
    refusal = DescribeTooLarge(name, static_cast<uint64_t>(info.bmWidth), static_cast<uint64_t>(info.bmHeight));
  } else {
    drawing.width = static_cast<uint32_t>(info.bmWidth);
    drawing.height = static_cast<uint32_t>(info.bmHeight);
    // Four bytes a pixel; the check above keeps this to 640 * 480 * 4 = 1228800 bytes.
    drawing.pixels.resize(static_cast<size_t>(drawing.width) * drawing.height * 4);
    ReadBitmapPixels(bitmap, drawing.pixels.data());
  }
  // Reached for a bitmap that is too large as well, which is why the refusal is kept in a variable
  // and not returned at once.
  DeleteObject(ToGdiObject(bitmap));
  return refusal;
}

// Whether the sheet may go where name leads: nothing there yet, an empty
// file, or a BMP that may be written. target is where the links end.
std::string CheckSheetTarget(const std::string& name, const std::string& target) {
  const std::string shown = ShowForMessage(name, std::string::npos);
  // The message shows the name the user gave, and adds where it leads only when links made the two
  // differ.
  if (const char* kind = SpecialFileKind(target.c_str())) {
    std::string what = target == name ? shown + " is " : shown + " leads to " + QuoteForMessage(target, 200) + ", ";
    return what + kind + ", not a file, so it is not replaced (pick another name with -o)";
  }
  if (NamesAFolder(target.c_str())) return shown + " is a folder, so it is not replaced (pick another name with -o)";
  int fd = OpenWithoutWaiting(target.c_str());
  if (fd < 0) return "";  // nothing there, or the write will say why
  EntryInfo info;
  unsigned char signature[2] = {};
  bool regular = ReadOpenEntry(fd, info) && info.regular;
  // Stays 0 without reading when the file is empty or not a regular one. A file of one byte gives
  // 1 and so fails the signature test below.
  long got = regular && info.size > 0 ? ReadFromFile(fd, signature, sizeof signature) : 0;
  CloseFile(fd);
  if (!regular || info.size == 0) return "";
  // A mistyped -o must not cost a level or a picture.
  if (got != 2 || signature[0] != 'B' || signature[1] != 'M') {
    return shown + ": the file there is not a BMP, so it is not replaced (pick another name with -o, or remove it)";
  }
  // The sheet goes in through a temporary file, and on Linux that can take the place of a
  // read-only file, so the protection has to be asked about here.
  if (IsWriteProtected(target.c_str())) return shown + " is read-only, so it is not replaced";
  return "";
}

std::string DescribeColour(const SheetColour& colour) {
  return "(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " + std::to_string(colour.blue) +
         ")";
}

// The name the sheet goes to without -o: the folder's EX.BMP in whatever
// case it has, as the editor finds it.
std::string DefaultSheetName(std::string& refusal) {
  // When ResolveFileName returns a message, it becomes the refusal, and the caller must look at
  // that before using the name.
  std::string name;
  if (const char* ambiguous = ResolveFileName("EX.BMP", name, "; give the sheet's name with -o")) refusal = ambiguous;
  return name;
}

}  // namespace

// Goes by the first bytes and not by the name's ending: "BM" sends the file to the editor's
// decoder, a PNG signature to DecodePng, and anything else is refused. The drawing is emptied
// first, so nothing of an earlier one stays behind.
std::string ReadDrawing(const std::string& name, RgbaImage& drawing) {
  drawing = RgbaImage{};
  // Made before the open, so that no other call can change errno between a failed open and its use
  // below.
  const std::string shown = ShowForMessage(name, std::string::npos);
  std::string notAFile;
  int fd = OpenInputFile(name.c_str(), notAFile);
  if (fd < 0) {
    if (!notAFile.empty()) return shown + " " + notAFile;
    if (errno == ENOENT) return shown + ": no such file";
    return ErrnoText(shown, "cannot be opened", errno);
  }
  if (NamesAFolder(name.c_str())) {
    CloseFile(fd);
    // No call has failed here, so errno says nothing of use and EISDIR is given by hand.
    return ErrnoText(shown, "cannot be read", EISDIR);
  }
  // What the file is, by its first bytes.
  uint8_t head[16] = {};
  // A file shorter than 16 bytes gives a smaller headSize, and the tests below go by that count.
  long headSize = ReadAt(fd, head, sizeof head, 0);
  if (headSize < 0) {
    // Kept because CloseFile may overwrite errno.
    int error = errno;
    CloseFile(fd);
    return ErrnoText(shown, "cannot be read", error);
  }
  if (headSize >= 2 && head[0] == 'B' && head[1] == 'M') {
    // The bitmap decoder is given the name and not this descriptor, so the file is closed first.
    CloseFile(fd);
    return ReadBitmapDrawing(name, drawing);
  }
  if (!LooksLikePng(head, static_cast<size_t>(headSize))) {
    CloseFile(fd);
    // A null kind, for contents not recognised, leaves the bracketed part out of the message.
    const char* kind = headSize == 0 ? "empty" : DescribeImageKind(head, static_cast<size_t>(headSize));
    return shown + ": not a PNG or BMP image" + (kind != nullptr ? std::string(" (it is ") + kind + ")" : "") +
           "; save the drawing as PNG";
  }
  std::vector<uint8_t> bytes;
  std::string refusal = ReadWholeFile(fd, shown, bytes);
  CloseFile(fd);
  if (!refusal.empty()) return refusal;
  std::string problem;
  switch (DecodePng(bytes.data(), bytes.size(), kSheetWidth, kSheetHeight, drawing, problem)) {
    case PngDecoding::Decoded:
      return "";
    case PngDecoding::TooLarge:
      // The size shown is read from drawing, so DecodePng must have set it for this outcome too.
      return DescribeTooLarge(shown, drawing.width, drawing.height);
    case PngDecoding::Refused:
      break;
  }
  return shown + ": " + problem;
}

std::string WriteSheet(const std::string& name, const MadeSheet& sheet) {
  // target is moved along the links to the real file, while name stays as given for the messages.
  std::string target = name;
  std::string linkProblem;
  if (!FollowSymbolicLinks(target, linkProblem)) return name + ": cannot follow its symbolic links";
  std::string refusal = CheckSheetTarget(name, target);
  if (!refusal.empty()) return refusal;

  uint8_t header[kIndexedBitmapHeaderSize];
  EncodeIndexedBitmapHeader(header, kSheetWidth, kSheetHeight, sheet.palette);
  SafeReplace replace;
  // The folder is target's and not name's: when name is a link into another folder, the temporary
  // file must still lie beside the file it is to replace.
  PrepareReplace(replace, target, JoinPath(FolderOfPath(target), ".level-tool-XXXXXX"));
  // What a killed run left; never another running level tool's.
  RemoveStaleTemporaries(replace);
  // written carries the first failure on: the row loop stops, the commit is skipped, and the
  // reason is taken from replace.
  bool written = BeginReplace(replace) && WriteReplace(replace, header, sizeof header);
  // The bottom row first; 640 is a whole number of 4-byte words.
  static_assert(IndexedBitmapRowSize(kSheetWidth) == kSheetWidth);
  // The sheet's pixels run from the top row down, so the first row written is 479, at offset 479 *
  // 640 = 306560.
  for (int y = kSheetHeight - 1; written && y >= 0; --y) {
    written = WriteReplace(replace, sheet.pixels.data() + static_cast<size_t>(y) * kSheetWidth, kSheetWidth);
  }
  // The sheet keeps the permissions of the file it replaces.
  if (!written || !CommitReplace(replace)) return name + ": " + DescribeReplaceFailure(replace);
  return "";
}

int RunSheet(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  const std::string& input = options.files[0];
  std::string refusal;
  // Settled before the drawing is read, so an ambiguous EX.BMP is refused first. With -o the
  // refusal stays empty.
  const std::string output = options.outputName.empty() ? DefaultSheetName(refusal) : options.outputName;
  if (!refusal.empty()) return ReportToolError(err, refusal);
  RgbaImage drawing;
  refusal = ReadDrawing(input, drawing);
  if (!refusal.empty()) return ReportToolError(err, refusal);

  const SheetColour given = {options.background[0], options.background[1], options.background[2]};
  MadeSheet sheet;
  // A null colour tells MakeSheet to choose the background itself: the commonest along the edges,
  // or else the default palette's.
  refusal = MakeSheet(drawing, options.hasBackground ? &given : nullptr, sheet);
  // MakeSheet knows no file names, so the drawing's is put in front here; the refusals of
  // ReadDrawing and WriteSheet name the file already.
  if (!refusal.empty()) return ReportToolError(err, ShowForMessage(input, std::string::npos) + ": " + refusal);
  refusal = WriteSheet(output, sheet);
  if (!refusal.empty()) return ReportToolError(err, refusal);

  const std::string from = ShowForMessage(input, std::string::npos);
  if (sheet.movedRedPixels > 0) {
    PrintText(err,
              "%s: note: %lld opaque pixels of %s are pure red, the sheet's transparent colour; they are "
              "%s on the sheet\n",
              ToolName().c_str(), static_cast<long long>(sheet.movedRedPixels), from.c_str(),
              DescribeColour(kMovedRed).c_str());
  }
  // paletteColours can be below the limit, since equal colours are merged after the reduction.
  if (sheet.reduced) {
    PrintText(err,
              "%s: note: %s has %lld colours, and a sheet shows %d besides the transparent one and the "
              "background: they are reduced to %d, so the sheet can differ from the drawing\n",
              ToolName().c_str(), from.c_str(), static_cast<long long>(sheet.drawingColours), kSheetDrawingColours,
              sheet.paletteColours);
  }
  if (drawing.width < static_cast<uint32_t>(kSheetWidth) || drawing.height < static_cast<uint32_t>(kSheetHeight)) {
    PrintText(err,
              "%s: note: %s is %u x %u pixels; it is at the top left of the 640 x 480 sheet, and the "
              "rest is transparent\n",
              ToolName().c_str(), from.c_str(), drawing.width, drawing.height);
  }
  // The last wording covers whatever is neither Given nor Edges, the case where MakeSheet falls
  // back on the default palette.
  const char* backgroundFrom = sheet.backgroundSource == BackgroundSource::Given ? "as given"
                               : sheet.backgroundSource == BackgroundSource::Edges
                                   ? "the commonest colour along the drawing's edges"
                                   : "the default palette's, as no pixel along the drawing's edges is opaque";
  // The transparent count is the drawing's own plus the area it does not cover: a 320 x 240
  // drawing with 10 transparent pixels gives 10 + 307200 - 76800 = 230410.
  PrintText(out, "%s written from %s: %d colours, %lld transparent pixels, the background %s (%s)\n",
            ShowForMessage(output, std::string::npos).c_str(), from.c_str(), sheet.paletteColours,
            static_cast<long long>(sheet.transparentPixels + static_cast<int64_t>(kSheetWidth) * kSheetHeight -
                                   static_cast<int64_t>(drawing.width) * drawing.height),
            DescribeColour(sheet.background).c_str(), backgroundFrom);
  return FinishOutput(out, err);
}
