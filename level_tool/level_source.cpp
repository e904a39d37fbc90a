/*
 * Reads a level file's first bytes and its size into a LevelSource, settles which width it is to
 * be read at, and words what is wrong with it. Both loaders start with ReadLevelSource and return
 * "" or a refusal. LoadEditorLevel goes on to the editor's shared state, levelSettings and
 * tileMap, so its width comes from the options or the settings; LoadOwnLevel leaves that state
 * alone and trusts the file's own size first. FillTileMap needs source.width set before it runs.
 */
#include "level_tool/level_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "level/level_files.h"
#include "level/level_format.h"
#include "level/tile_map.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace {

std::string Reason(const std::string& name, const char* what, int error) {
  return name + ": " + what + " (" + std::strerror(error) + ")";
}

// Fills the tile map with the editor's own reader: from the file itself
// when it is a regular file, so every rule of the editor's load applies;
// from the bytes already read when it is a pipe or a device, which can't be
// read twice.
std::string FillTileMap(const LevelSource& source, bool regular) {
  tileMap.Allocate(source.width);
  if (tileMap.cells == nullptr) return "cannot allocate the level's cells";
  if (regular) {
    const char* refusal = ReadLevelFile(source.name.c_str());
    return refusal != nullptr ? refusal : "";
  }
  // An empty pipe leaves the map as Allocate made it; there are no bytes to open as a stream.
  if (source.head.empty()) return "";
  std::FILE* stream = OpenBytesAsFile(source.head.data(), source.head.size());
  if (stream == nullptr) return Reason(source.name, "cannot be read", errno);
  tileMap.ReadFrom(stream);
  std::fclose(stream);
  return "";
}

}  // namespace

bool HasSettingsFile() {
  std::vector<std::string> names;
  ListFolderAt(".", names);
  for (const std::string& name : names) {
    if (EqualIgnoringAsciiCase(name, "length.txt")) return true;
  }
  return false;
}

std::string ReadLevelSource(const std::string& name, LevelSource& source) {
  source.name = name;
  source.exists = false;
  source.sizeOnDisk = 0;
  source.sizeIsAtLeast = false;
  source.regular = false;
  source.head.clear();
  int fd = OpenWithoutWaiting(name.c_str());
  // A folder that can't be opened gets the same words as one that opens and is recognised below,
  // whatever errno the open left.
  if (fd < 0 && NamesAFolder(name.c_str())) return Reason(name, "cannot be read", EISDIR);
  if (fd < 0) {
    if (errno == ENOENT) return "";
    return Reason(name, "cannot be opened", errno);
  }
  EntryInfo info;
  if (!ReadOpenEntry(fd, info)) {
    // Kept before CloseFile, which may set errno itself.
    int error = errno;
    CloseFile(fd);
    return Reason(name, "cannot be read", error);
  }
  if (info.folder) {
    CloseFile(fd);
    return Reason(name, "cannot be read", EISDIR);
  }
  source.exists = true;
  source.head.resize(kLevelHeadBytes);
  size_t got = 0;
  // A pipe may hand over fewer bytes than asked for, so reading goes on until the end of the file
  // or a full head.
  while (got < kLevelHeadBytes) {
    long count = ReadFromFile(fd, source.head.data() + got, kLevelHeadBytes - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int error = errno;
      CloseFile(fd);
      source.head.clear();
      return Reason(name, "cannot be read", error);
    }
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  CloseFile(fd);
  source.head.resize(got);
  // The two sizes differ in meaning. A regular file of 70000 bytes keeps 65438 in head but reports
  // 70000; a pipe with as many reports 65438 and sets sizeIsAtLeast, since its true length is
  // unknown.
  if (info.regular) {
    source.regular = true;
    source.sizeOnDisk = info.size;
  } else {
    source.sizeOnDisk = static_cast<int64_t>(got);
    source.sizeIsAtLeast = got == kLevelHeadBytes;
  }
  return "";
}

int32_t WellFormedWidth(const LevelSource& source) {
  // head.back() is the file's last byte only when head holds the whole file, so a longer file, or
  // one whose size changed while it was read, gives 0.
  if (!source.exists || source.head.empty() || source.head.size() != static_cast<size_t>(source.sizeOnDisk)) return 0;
  return WellFormedLevelWidth(source.sizeOnDisk, source.head.back(), source.sizeIsAtLeast);
}

std::string DescribeLevelFault(const LevelSource& source, int32_t width) {
  if (!source.exists) return "there is no such file; the editor starts it as an empty level";
  int64_t expected = LevelFileSize(width);
  std::string fault;
  if (source.sizeOnDisk == 0) {
    fault = "the file is empty";
  } else if (source.sizeIsAtLeast) {
    fault = "it holds more than " + std::to_string(kLevelHeadBytes - 1) + " bytes, more than any level";
  } else if (source.sizeOnDisk != expected) {
    fault = "it has " + std::to_string(source.sizeOnDisk) + " bytes; a level of width " + std::to_string(width) +
            " has " + std::to_string(expected);
  } else if (source.head.size() == static_cast<size_t>(expected) && source.head.back() != kLevelEndByte) {
    // Reached only when the size fits the width and head is complete, so back() really is the end
    // byte's place.
    char last[40];
    std::snprintf(last, sizeof last, "0x%02X, not the end byte 0x%02X", source.head.back(), kLevelEndByte);
    return std::string("its last byte is ") + last;
  } else {
    return "";
  }
  // With width 100 a file of 601 bytes is refused, as 1201 are expected; if its end byte is right,
  // the message adds that it is well-formed at width 50 (50 x 12 + 1).
  int32_t own = WellFormedWidth(source);
  if (own != 0) fault += " (it is a well-formed level of width " + std::to_string(own) + ")";
  return fault;
}

std::string DescribeOwnSizeFault(const LevelSource& source) {
  // -1 stands for a last byte that isn't known, as no byte has that value.
  bool whole = !source.head.empty() && source.head.size() == static_cast<size_t>(source.sizeOnDisk);
  return DescribeLevelFormatFault(source.sizeOnDisk, whole ? source.head.back() : -1, source.sizeIsAtLeast);
}

std::string LoadEditorLevel(const ToolOptions& options, LevelSource& source) {
  std::string name;
  int32_t width = 0;
  bool editorLoaded = false;
  if (!options.files.empty()) {
    // A file named on the command line is taken as it is.
    name = options.files[0];
    if (options.hasWidth) {
      width = options.width;
    } else {
      // ReadLevelSettings fills in a level name too, which the file given on the command line
      // overrides.
      char ignored[kLevelFileNameSize];
      if (const char* refusal = ReadLevelSettings(width, ignored)) return refusal;
    }
  } else {
    // The editor's own start-up step, with its rules and refusals.
    if (const char* refusal = LoadLevel()) return refusal;
    name = levelSettings.levelFileName;
    width = options.hasWidth ? options.width : levelSettings.width;
    // LoadLevel filled the map at the settings' width, so with --width it has to be filled again
    // below.
    editorLoaded = !options.hasWidth;
  }
  std::string refusal = ReadLevelSource(name, source);
  if (!refusal.empty()) return refusal;
  // Only the file length.txt names may be missing: the editor starts it
  // empty. A name typed on the command line must be there.
  if (!source.exists && !options.files.empty()) return Reason(name, "cannot be opened", ENOENT);
  source.width = width;
  source.widthSource = options.hasWidth    ? WidthSource::Option
                       : HasSettingsFile() ? WidthSource::LengthText
                                           : WidthSource::Default;
  if (editorLoaded) return "";
  // A missing file gets this far only when length.txt names it and --width is given; it goes to
  // the editor's reader like a regular file, since it has no bytes to replay.
  return FillTileMap(source, source.regular || !source.exists);
}

std::string LoadOwnLevel(const std::string& name, const ToolOptions& options, LevelSource& source) {
  std::string refusal = ReadLevelSource(name, source);
  if (!refusal.empty()) return refusal;
  if (!source.exists) return Reason(name, "cannot be opened", ENOENT);
  int32_t own = WellFormedWidth(source);
  // The file's own width wins over --width: a well-formed file of 1201 bytes is read as 100
  // columns even with --width 50.
  if (own != 0) {
    source.width = own;
    source.widthSource = WidthSource::OwnSize;
    return "";
  }
  if (!options.hasWidth) {
    return name + ": not a well-formed level (" + DescribeOwnSizeFault(source) + "); give its width with --width W";
  }
  source.width = options.width;
  source.widthSource = WidthSource::Option;
  return "";
}
