/*
 * Takes the level bytes out of a calculator file and puts them in a level file or on standard
 * output. RunUnpack reads and checks the calculator file, settles the name from -o, length.txt or
 * a default, hands the bytes to PlaceLevel or WriteOutput, and then reports what was done.
 * PlaceLevel creates a new file or finds the same bytes already there, and refuses any other
 * existing target. When the bytes go to standard output, the report goes to the error stream so
 * that the two don't mix.
 */
#include "level_tool/unpack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "converter/calc_file.h"
#include "level/file_names.h"
#include "level/level_format.h"
#include "level/level_settings.h"
#include "level/level_targets.h"
#include "level_tool/level_report.h"
#include "level_tool/level_source.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"

namespace {

constexpr char kNothingWritten[] = "; nothing is written";

// Anything but 1 takes the plural, so 0 reads "0 levels".
std::string Counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Whether the regular file at path holds exactly these bytes.
bool HoldsBytes(const std::string& path, const uint8_t* bytes, size_t size) {
  std::string problem;
  std::FILE* file = OpenInputStream(path.c_str(), problem);
  // A file that can't be opened counts as different, so PlaceLevel refuses it instead of reporting
  // that the level is there.
  if (file == nullptr) return false;
  // One byte of extra room shows a longer file: for 3 bytes wanted and 5 in the file, fread
  // returns 4 and the sizes differ. With room for just size bytes, a file that merely begins with
  // the level would pass as equal.
  std::vector<uint8_t> held(size + 1);
  size_t got = std::fread(held.data(), 1, held.size(), file);
  std::fclose(file);
  return got == size && (size == 0 || std::memcmp(held.data(), bytes, size) == 0);
}

// AlreadyThere counts as success: RunUnpack reports it with a message of its own and goes on,
// while Refused ends the run.
enum class Placed { Written, AlreadyThere, Refused };

// The level file goes in like a picture: a FIFO, a device or a folder is
// never written into, a link is followed so that it stays a link, and what
// is written appears whole. Unlike a picture, a file already there is never
// replaced: it may be the level edited further since it was packed.
Placed PlaceLevel(const std::string& name, const CalcString& level, std::string& refusal) {
  if (const char* role = KitFileRole(name)) {
    refusal = name + " is " + role + ", not a level file" + kNothingWritten;
    return Placed::Refused;
  }
  std::string target = name;
  std::string reason;
  if (!FollowSymbolicLinks(target, reason)) {
    refusal = name + ": " + reason + kNothingWritten;
    return Placed::Refused;
  }
  const std::string shown = target == name ? name + " is " : name + " leads to " + QuoteForMessage(target, 200) + ", ";
  // Special files and folders are sorted out before HoldsBytes opens the target, since a plain
  // open of a FIFO for reading waits for a writer.
  if (const char* kind = SpecialFileKind(target.c_str())) {
    refusal = shown + kind + ", not a file, so nothing is written (pick another name with -o)";
    return Placed::Refused;
  }
  if (NamesAFolder(target.c_str())) {
    refusal = shown + "a folder, so nothing is written (pick another name with -o)";
    return Placed::Refused;
  }
  EntryInfo info;
  if (ReadEntryFollowed(target.c_str(), info)) {
    // Compared before write protection is looked at, so unpacking again over a read-only copy of
    // the same level succeeds.
    if (HoldsBytes(target, level.levelBytes, level.levelLength)) return Placed::AlreadyThere;
    if (IsWriteProtected(target.c_str())) {
      refusal = name + " is read-only, so it is not replaced" + kNothingWritten;
    } else {
      refusal = name + " already exists and holds other bytes, so it is not replaced (remove it, or give another " +
                "name with -o)";
    }
    return Placed::Refused;
  }
  // The temporary file lies in the target's own folder, so the finished file can get its name
  // without being copied between file systems.
  SafeReplace replace;
  PrepareReplace(replace, target, JoinPath(FolderOfPath(target), ".level-tool-XXXXXX"));
  // What a killed run left; never another running level tool's.
  RemoveStaleTemporaries(replace);
  // The name in the folder the replace holds, not the path from here.
  if (!BeginReplace(replace) || !WriteReplace(replace, level.levelBytes, level.levelLength) ||
      !CommitWithoutReplacing(replace, replace.target)) {
    // The target was absent when ReadEntryFollowed looked, but another program may have made it
    // since. The commit then fails with EEXIST instead of overwriting it, and this case gets its
    // own message; other failures are described by DescribeReplaceFailure.
    refusal = replace.failedStep == kReplaceName && replace.error == EEXIST
                  ? name + " appeared while the level was written, so it is not replaced" + kNothingWritten
                  : name + ": " + DescribeReplaceFailure(replace) + kNothingWritten;
    return Placed::Refused;
  }
  return Placed::Written;
}

// What makes the written level editable here: the line length.txt needs.
void PrintEditingHint(const std::string& name, int32_t width, bool settingsGiven, int32_t settingsWidth,
                      const std::string& settingsName, std::FILE* out) {
  // The form is the width, a space and the name, such as "40 vmr.lvl". When length.txt already
  // agrees on both, nothing is printed. Names are compared as text, so ./vmr.lvl differs from
  // vmr.lvl and brings the hint.
  const std::string line = std::to_string(width) + " " + name;
  if (!settingsGiven) {
    // The command as it is typed here, the level's name quoted for the shell.
    const std::string make = KitCommand(KitProgram::LevelTool) + " new FOLDER --width " + std::to_string(width) +
                             " --level " + QuoteForShell(name);
    PrintText(out,
              "There is no length.txt here. To edit the level, give the folder a length.txt holding the line "
              "\"%s\" beside EX.BMP and EDIT.BMP; %s makes such a folder, to unpack into.\n",
              line.c_str(), make.c_str());
  } else if (settingsWidth != width || settingsName != name) {
    PrintText(out, "length.txt reads %d columns of %s; to edit this level, its line should read \"%s\".\n",
              static_cast<int>(settingsWidth), QuoteForMessage(settingsName, std::string::npos).c_str(), line.c_str());
  }
}

}  // namespace

int RunUnpack(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  CalcFile file;
  std::string refusal = ReadCalcFile(options.files[0], file);
  if (!refusal.empty()) return ReportToolError(err, refusal + kNothingWritten);
  const CalcString& level = file.contents;

  // The default is where the editor would look for it; for standard output
  // length.txt plays no part.
  const bool toStandardOutput = options.outputName == "-";
  const bool settingsGiven = !toStandardOutput && HasSettingsFile();
  bool settingsRead = false;
  int32_t settingsWidth = 0;
  // Stands as the name when there is neither -o nor a length.txt.
  char settingsName[kLevelFileNameSize] = "vmr.lvl";
  if (settingsGiven) {
    const char* settingsRefusal = ReadLevelSettings(settingsWidth, settingsName);
    // A length.txt that is refused stops the run just when the name has to come from it. With -o
    // the run goes on, and settingsRead stays false to hold back the editing hint.
    if (settingsRefusal != nullptr && options.outputName.empty()) {
      return ReportToolError(err, std::string(settingsRefusal) + "; give the level file's name with -o");
    }
    settingsRead = settingsRefusal == nullptr;
  }
  const std::string name = options.outputName.empty() ? settingsName : options.outputName;
  std::FILE* said = toStandardOutput ? err : out;

  // An empty level has no last byte; -1 lies outside the byte values and says so.
  const int lastByte = level.levelLength > 0 ? level.levelBytes[level.levelLength - 1] : -1;
  const int32_t width = WellFormedLevelWidth(level.levelLength, lastByte);
  // A warning, not a refusal: the bytes are still written. It is limited to files of one level, so
  // with another count a width of 0 passes without it.
  if (level.levelCount == 1 && width == 0) {
    PrintText(err, "%s: %s: its level bytes are not a well-formed level (%s); they are written as they are\n",
              ToolName().c_str(), ShowForMessage(file.name, std::string::npos).c_str(),
              DescribeLevelFormatFault(level.levelLength, lastByte).c_str());
  }

  Placed placed = Placed::Written;
  if (toStandardOutput) {
    // A failed write returns here, before the report could claim success.
    int status = WriteOutput(out, err, level.levelBytes, level.levelLength);
    if (status != 0) return status;
  } else {
    placed = PlaceLevel(name, level, refusal);
    if (placed == Placed::Refused) return ReportToolError(err, refusal);
  }

  std::string what = Counted(level.levelCount, "level", "levels");
  if (width != 0 && level.levelCount == 1) {
    what += ", " + std::to_string(width) + " columns";
  }
  what += ", " + Counted(level.levelLength, "byte", "bytes");
  // Several levels whose bytes together have the form of one level are described both ways, such
  // as "2 levels, N bytes (one well-formed level of 40 columns)".
  if (width != 0 && level.levelCount != 1) what += " (one well-formed level of " + std::to_string(width) + " columns)";
  const std::string shownName = ShowForMessage(name, std::string::npos);
  const std::string shownFile = ShowForMessage(file.name, std::string::npos);
  if (toStandardOutput) {
    PrintText(said, "the level bytes of %s written to standard output: %s\n", shownFile.c_str(), what.c_str());
  } else if (placed == Placed::AlreadyThere) {
    PrintText(said, "%s already holds the level bytes of %s (%s); nothing is written\n", shownName.c_str(),
              shownFile.c_str(), what.c_str());
  } else {
    PrintText(said, "%s written from %s: %s\n", shownName.c_str(), shownFile.c_str(), what.c_str());
  }
  // The hint needs a width, and a length.txt that was either read or absent; one that was refused
  // gives nothing to compare with.
  if (!toStandardOutput && width != 0 && (settingsRead || !settingsGiven)) {
    PrintEditingHint(name, width, settingsGiven, settingsWidth, settingsName, out);
  }
  return FinishOutput(out, err);
}
