#include "level_tool/new_level.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_format.h"
#include "level_tool/level_report.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"

namespace {

constexpr const char* kImages[] = {"EX.BMP", "EDIT.BMP"};
constexpr const char kSettingsName[] = "length.txt";

bool HoldsImages(const std::string& folder) {
  for (const char* image : kImages) {
    if (!PathEntryExists(JoinPath(folder, image).c_str()) || NamesAFolder(JoinPath(folder, image).c_str())) {
      return false;
    }
  }
  return true;
}

// The first of the kit's files in folder, in any case (the editor finds them
// so), or "".
std::string KitFileIn(const std::string& folder, const std::string& levelName) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    for (const std::string& kitName :
         {std::string(kImages[0]), std::string(kImages[1]), std::string(kSettingsName), levelName}) {
      if (EqualIgnoringAsciiCase(name, kitName)) return name;
    }
  }
  return "";
}

bool CopyFile(const std::string& from, const std::string& to, std::string& reason) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) {
    reason = from + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) {
    reason = to + ": cannot be written (" + std::strerror(errno) + ")";
    std::fclose(in);
    return false;
  }
  char buffer[1 << 14];
  size_t got;
  bool ok = true;
  while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, got, out) == got;
  if (std::ferror(in)) {
    reason = from + ": cannot be read (" + std::strerror(errno) + ")";
    ok = false;
  }
  if ((std::fclose(out) != 0 || !ok) && reason.empty())
    reason = to + ": cannot be written (" + std::strerror(errno) + ")";
  std::fclose(in);
  return reason.empty();
}

bool WriteSettings(const std::string& path, const std::string& text, std::string& reason) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) reason = path + ": cannot be written (" + std::strerror(errno) + ")";
  return ok;
}

// A refusal of length.txt as the editor gives it, said of --level.
std::string LevelNameRefusal(std::string refusal) {
  const std::string prefix = std::string(kSettingsName) + ": ";
  if (refusal.starts_with(prefix)) refusal.erase(0, prefix.size());
  if (refusal.ends_with(" FAILED")) refusal.resize(refusal.size() - 7);
  return "--level: " + refusal;
}

}  // namespace

std::string FindDemoFolder(std::string& looked) {
  const char* given = std::getenv("QUILLMOOR_DEMO");
  if (given != nullptr && given[0] != 0) {
    looked = QuoteForMessage(given, std::string::npos) + " (QUILLMOOR_DEMO)";
    return HoldsImages(given) ? given : "";
  }
  std::string program = ProgramFolder();
  if (program.empty()) {
    looked = "the program's folder, which the system does not tell";
    return "";
  }
  std::string installed =
      (std::filesystem::path(program).parent_path() / "share" / "quillmoor" / "demo").make_preferred().string();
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
  std::error_code error;
  std::filesystem::path absoluteDemo = std::filesystem::absolute(demo, error);

  bool made = false;
  if (!PathEntryExists(folder.c_str())) {
    made = std::filesystem::create_directories(folder, error);
    if (!made) return ReportToolError(err, folder + ": the folder cannot be made (" + error.message() + ")");
  } else if (!NamesAFolder(folder.c_str())) {
    return ReportToolError(err, folder + ": is not a folder");
  }
  std::string kitFile = KitFileIn(folder, levelName);
  if (!kitFile.empty()) {
    return ReportToolError(err, folder + " already holds " + kitFile +
                                    "; new makes a level folder only where there is "
                                    "no kit yet (nothing was written)");
  }

  // Everything is written from inside the folder: length.txt is then read
  // back by the editor's own reader, which judges the name as at start-up.
  std::filesystem::path here = std::filesystem::current_path(error);
  if (chdir(folder.c_str()) != 0)
    return ReportToolError(err, folder + ": cannot be entered (" + std::strerror(errno) + ")");
  std::string reason;
  std::string settings = std::to_string(width) + " " + levelName + "\n";
  bool ok = WriteSettings(kSettingsName, settings, reason);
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
  for (const char* image : kImages) {
    if (ok) ok = CopyFile((absoluteDemo / image).string(), image, reason);
  }
  // The empty level itself, so that the editor's first start there has
  // nothing to say.
  bool levelWritten = false;
  if (ok) {
    std::string level(static_cast<size_t>(LevelFileSize(width)) - 1, '\0');
    level += static_cast<char>(kLevelEndByte);
    ok = levelWritten = WriteSettings(levelName, level, reason);
  }
  if (!ok) {
    // Nothing half made is left behind.
    std::remove(kSettingsName);
    for (const char* image : kImages) std::remove(image);
    if (levelWritten) std::remove(levelName.c_str());
    if (chdir(here.string().c_str()) == 0 && made) std::filesystem::remove(folder, error);
    return ReportToolError(err, reason);
  }
  // The command that opens it, from anywhere, as it is typed where the kit
  // runs.
  std::string madeFolder = std::filesystem::current_path(error).string();
  if (chdir(here.string().c_str()) != 0 || madeFolder.empty()) madeFolder = folder;
  std::string start = KitCommand(KitProgram::Editor) + " " + QuoteForShell(madeFolder);
  std::fprintf(out,
               "%s: EX.BMP and EDIT.BMP from the demo, length.txt and %s, an empty level %d columns wide.\n"
               "To edit it, start the editor there:\n  %s\n",
               ShowForMessage(folder, std::string::npos).c_str(), QuoteForMessage(levelName).c_str(),
               static_cast<int>(width), start.c_str());
  return FinishOutput(out, err);
}
