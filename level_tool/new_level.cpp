#include "level_tool/new_level.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_format.h"
#include "level_tool/level_report.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"

namespace {

constexpr const char* kImages[] = {"EX.BMP", "EDIT.BMP"};
constexpr const char kSettingsName[] = "length.txt";
// More than any image the editor reads holds (4096 x 4096 pixels at 32 bits,
// and its headers), so an image is read whole without risk.
constexpr size_t kLargestImage = (size_t{64} << 20) + (size_t{1} << 20);

// True only when both images are there and neither name is a folder; one image alone doesn't make
// a demo folder.
bool HoldsImages(const std::string& folder) {
  for (const char* image : kImages) {
    if (!PathEntryExists(JoinPath(folder, image).c_str()) || NamesAFolder(JoinPath(folder, image).c_str())) {
      return false;
    }
  }
  return true;
}

std::string ErrnoText(const std::string& path, const char* what, int error) {
  return ShowForMessage(path, std::string::npos) + ": " + what + " (" + std::strerror(error) + ")";
}

// The first of the kit's files in folder, in any case (the editor finds them
// so), into found ("" when there is none). False with the reason when the
// folder can't be listed: then no one can tell what it holds.
bool FindKitFile(const std::string& folder, const std::string& levelName, std::string& found, std::string& reason) {
  found.clear();
  std::vector<std::string> names;
  if (!ListFolderAt(folder, names)) {
    reason = ShowForMessage(folder, std::string::npos) + ": the folder cannot be listed (" + std::strerror(errno) +
             "), so new can't tell whether it holds a level already (nothing was written)";
    return false;
  }
  for (const std::string& name : names) {
    for (const std::string& kitName :
         {std::string(kImages[0]), std::string(kImages[1]), std::string(kSettingsName), levelName}) {
      if (found.empty() && EqualIgnoringAsciiCase(name, kitName)) found = name;
    }
  }
  return true;
}

// A demo image, read whole, under the rules of a level folder's images: a
// FIFO or a device is refused without being opened to wait or act.
bool ReadDemoImage(const std::string& path, std::string& bytes, std::string& reason) {
  std::string problem;
  std::FILE* in = OpenInputStream(path.c_str(), problem);
  if (in == nullptr) {
    reason = problem.empty() ? ErrnoText(path, "cannot be read", errno)
                             : ShowForMessage(path, std::string::npos) + " " + problem +
                                   "; new copies the demo's images only from files (nothing was written)";
    return false;
  }
  bytes.clear();
  char buffer[1 << 14];
  size_t got;
  while (bytes.size() <= kLargestImage && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    bytes.append(buffer, got);
  bool failed = std::ferror(in) != 0;
  int error = errno;
  std::fclose(in);
  if (failed) {
    reason = ErrnoText(path, "cannot be read", error);
    return false;
  }
  if (bytes.size() > kLargestImage) {
    reason = ShowForMessage(path, std::string::npos) + ": larger than any image the editor reads (nothing was written)";
    return false;
  }
  return true;
}

// A file new has made, and what tells it from another put there since.
struct MadeFile {
  std::string name;
  EntryInfo entry;
};

// Every file of the new folder is made here, in the current folder: under a
// temporary name, complete and on disk before it gets its own, and only
// where no file has that name yet (one put there meanwhile is never
// replaced). A failure leaves nothing under either name.
bool MakeNewFile(const std::string& folder, const char* name, const std::string& bytes, std::vector<MadeFile>& made,
                 std::string& reason) {
  const std::string shown = JoinPath(folder, name);
  // The level file may lie in a subfolder (--level levels/castle.lvl): its
  // temporary lies beside it.
  const std::string subfolder = FolderOfPath(name);
  size_t lastStart = std::strlen(name);
  while (lastStart > 0 && !IsPathSeparator(name[lastStart - 1])) --lastStart;
  const std::string last = name + lastStart;
  SafeReplace file;
  PrepareReplace(file, "", subfolder == "." ? ".level-tool-XXXXXX" : JoinPath(subfolder, ".level-tool-XXXXXX"));
  file.mode = DefaultFileMode();
  if (!BeginReplace(file) || !WriteReplace(file, bytes.data(), bytes.size()) || !CommitWithoutReplacing(file, last)) {
    reason = file.failedStep == kReplaceName && file.error == EEXIST
                 ? ShowForMessage(folder, std::string::npos) + " already holds " + name +
                       ", made while new ran; new makes a level folder only where there is no kit yet "
                       "(nothing was written)"
                 : ShowForMessage(shown, std::string::npos) + ": " + DescribeReplaceFailure(file);
    return false;
  }
  MadeFile madeFile{name, {}};
  ReadEntry(name, madeFile.entry);
  made.push_back(madeFile);
  return true;
}

// Removes what new made, last first, but not a file put in its place since.
void TakeBack(const std::vector<MadeFile>& made) {
  for (auto file = made.rbegin(); file != made.rend(); ++file) {
    EntryInfo now;
    if (ReadEntry(file->name.c_str(), now) &&
        std::equal(std::begin(now.identity), std::end(now.identity), std::begin(file->entry.identity))) {
      RemoveFile(file->name.c_str());
    }
  }
}

// A refusal of length.txt as the editor gives it, said of --level.
std::string LevelNameRefusal(std::string refusal) {
  // The user typed an option, not a settings file, so both ends are trimmed: "length.txt: X
  // FAILED" becomes "--level: X". A refusal without them passes through whole.
  const std::string prefix = std::string(kSettingsName) + ": ";
  if (refusal.starts_with(prefix)) refusal.erase(0, prefix.size());
  if (refusal.ends_with(" FAILED")) refusal.resize(refusal.size() - 7);
  return "--level: " + refusal;
}

// The files of the new folder, made from inside it: length.txt first, read
// back by the editor's own reader, which judges the name as at start-up,
// then the images, then the empty level itself, so that the editor's first
// start there has nothing to say. On failure what was made is taken back.
bool MakeLevelFolderFiles(const std::string& folder, const std::string& settings, const std::string& levelName,
                          int32_t width, const std::string (&images)[2], std::string& reason) {
  std::vector<MadeFile> made;
  bool ok = MakeNewFile(folder, kSettingsName, settings, made, reason);
  if (ok) {
    int32_t widthRead = 0;
    char nameRead[kLevelFileNameSize];
    if (const char* refusal = ReadLevelSettings(widthRead, nameRead)) {
      reason = LevelNameRefusal(refusal);
      ok = false;
    } else if (levelName != nameRead) {
      reason = "--level: " + QuoteForMessage(levelName) + " can't be written in length.txt as one name";
      ok = false;
    }
  }
  for (size_t i = 0; ok && i < std::size(kImages); ++i) ok = MakeNewFile(folder, kImages[i], images[i], made, reason);
  if (ok) {
    std::string level(static_cast<size_t>(LevelFileSize(width)) - 1, '\0');
    level += static_cast<char>(kLevelEndByte);
    ok = MakeNewFile(folder, levelName.c_str(), level, made, reason);
  }
  if (!ok) TakeBack(made);
  return ok;
}

}  // namespace

std::string FindDemoFolder(std::string& looked) {
  const std::string given = EnvironmentValue("QUILLMOOR_DEMO");
  if (!given.empty()) {
    looked = QuoteForMessage(given, std::string::npos) + " (QUILLMOOR_DEMO)";
    return HoldsImages(given) ? given : "";
  }
  std::string program = ProgramFolder();
  if (program.empty()) {
    looked = "the program's folder, which the system does not tell";
    return "";
  }
  std::string installed = JoinPath(JoinPath(JoinPath(FolderOfPath(program), "share"), "quillmoor"), "demo");
  looked = QuoteForMessage(installed, std::string::npos) + " or " + QuoteForMessage(program, std::string::npos);
  if (HoldsImages(installed)) return installed;
  if (HoldsImages(program)) return program;
  return "";
}

int RunNew(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  const std::string& folder = options.files[0];
  const std::string levelName = options.levelName.empty() ? "vmr.lvl" : options.levelName;
  const int32_t width = options.hasWidth ? options.width : LevelSettings{}.width;

  std::string looked;
  std::string demo = FindDemoFolder(looked);
  if (demo.empty()) {
    return ReportToolError(err, "the demo's EX.BMP and EDIT.BMP are not in " + looked +
                                    "; set QUILLMOOR_DEMO to the folder that holds them");
  }
  // Read before anything is written, so a bad demo leaves nothing.
  std::string reason;
  std::string images[std::size(kImages)];
  for (size_t i = 0; i < std::size(kImages); ++i) {
    if (!ReadDemoImage(JoinPath(demo, kImages[i]), images[i], reason)) return ReportToolError(err, reason);
  }

  // The folders new makes, the outermost first: a failure takes them back.
  std::vector<std::string> made;
  const auto fail = [&](const std::string& why) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveEmptyFolder(*folder);
    return ReportToolError(err, why);
  };
  if (!PathEntryExists(folder.c_str())) {
    if (!MakeFoldersAsAsked(folder, made)) {
      return fail(folder + ": the folder cannot be made (" + std::strerror(errno) + ")");
    }
  } else if (!NamesAFolder(folder.c_str())) {
    return ReportToolError(err, folder + ": is not a folder");
  }
  std::string kitFile;
  if (!FindKitFile(folder, levelName, kitFile, reason)) return fail(reason);
  if (!kitFile.empty()) {
    return fail(folder + " already holds " + kitFile +
                "; new makes a level folder only where there is "
                "no kit yet (nothing was written)");
  }

  const std::string here = CurrentFolder();
  if (here.empty() || !ChangeFolder(folder)) {
    return fail(folder + ": cannot be entered (" + std::strerror(errno) + ")");
  }
  std::string settings = std::to_string(width) + " " + levelName + "\n";
  if (!MakeLevelFolderFiles(folder, settings, levelName, width, images, reason)) {
    // From where the folders were named; a way back that is gone leaves them.
    if (!ChangeFolder(here)) made.clear();
    return fail(reason);
  }
  // The command that opens it, from anywhere, as it is typed where the kit
  // runs.
  std::string madeFolder = CurrentFolder();
  if (!ChangeFolder(here) || madeFolder.empty()) madeFolder = folder;
  std::string start = KitCommand(KitProgram::Editor) + " " + QuoteForShell(madeFolder);
  PrintText(out,
            "%s: EX.BMP and EDIT.BMP from the demo, length.txt and %s, an empty level %d columns wide.\n"
            "To edit it, start the editor there:\n  %s\n",
            ShowForMessage(folder, std::string::npos).c_str(), QuoteForMessage(levelName).c_str(),
            static_cast<int>(width), start.c_str());
  return FinishOutput(out, err);
}
