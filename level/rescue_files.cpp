/*
 * Ties a level rescued into the user's own folder to the level folder it came from, through a
 * small text record beside it. RecordRescue writes the record as lines of key and value;
 * ReportRescuesOfThisFolder reads them back at a later start and turns the matching ones into
 * notices. The keys have to stay the same on both sides.
 */
#include "level/rescue_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "level/file_names.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/startup_notices.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

constexpr size_t kRecordLimit = 16384;
// Names in the start-up box are shown whole: the user is to find the file.
constexpr size_t kLongName = 1024;

// The value of the record line that starts with key, or empty.
std::string RecordValue(const std::string& record, const std::string& key) {
  // A key counts only at the start of a line, and the first match wins: in "why: disk full" the
  // line ends at 14, so key "why: " gives 14 - 0 - 5 = 9 characters, "disk full".
  for (size_t at = 0; at < record.size();) {
    size_t end = record.find('\n', at);
    if (end == std::string::npos) end = record.size();
    if (record.compare(at, key.size(), key) == 0) return record.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

bool ReadRecord(const HeldFolder& folder, const std::string& name, std::string& record) {
  std::string problem;
  int fd = OpenInputFileIn(folder, name.c_str(), problem);
  if (fd < 0) return false;
  // Sized first so that the bytes are read in place, then cut to what came; what a record holds
  // past the limit is dropped.
  record.assign(kRecordLimit, '\0');
  long got = ReadAt(fd, record.data(), record.size(), 0);
  CloseFile(fd);
  if (got < 0) return false;
  record.resize(static_cast<size_t>(got));
  return true;
}

}  // namespace

std::string RescuesFolder() {
  std::string state = UserStateFolder();
  return state.empty() ? "" : JoinPath(state, "rescues");
}

std::vector<std::string> RescueFolders() {
  std::vector<std::string> folders;
  if (std::string rescues = RescuesFolder(); !rescues.empty()) folders.push_back(rescues);
  for (const std::string& folder : TemporaryFolders()) folders.push_back(folder);
  return folders;
}

std::string RescueNameStem() {
  const std::string& name = levelFolders.fileName;
  if (name.empty()) return "level";
  if (name.size() <= kRescueStemLimit) return name;
  // name[cut] is the first byte dropped. With a two-byte letter at bytes 199 and 200, cut goes
  // back to 199 and the whole letter is left out.
  size_t cut = kRescueStemLimit;
  // Not inside a letter of several bytes.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string RescueRecordStart() {
  return "folder: " + levelFolders.levelFolder.path + "\nlevel: " + levelSettings.levelFileName + "\nwhy: ";
}

void RecordRescue(const std::string& path, const std::string& why) {
  const std::string rescues = RescuesFolder();
  if (rescues.empty() || !SamePath(FolderOfPath(path), rescues)) return;
  SafeReplace record;
  // The temporary name ends in its random letters, not in the record's ending, so one left by a
  // killed run is not taken for a record.
  PrepareReplace(record, path + kRescueRecordEnding, path + kRescueRecordEnding + "-XXXXXX");
  const std::string text = RescueRecordStart() + why + "\n";
  if (BeginReplace(record) && WriteReplace(record, text.data(), text.size())) CommitReplace(record);
}

void ReportRescuesOfThisFolder() {
  const std::string rescues = RescuesFolder();
  if (rescues.empty() || !IsFolderHeld(levelFolders.levelFolder)) return;
  HeldFolder folder;
  if (!HoldFolder(rescues, folder)) return;
  std::vector<std::string> names;
  if (ListFolder(folder, names)) {
    const std::string ending = kRescueRecordEnding;
    for (const std::string& name : names) {
      if (name.size() <= ending.size() || !name.ends_with(ending)) continue;
      std::string record;
      if (!ReadRecord(folder, name, record)) continue;
      // Levels of different folders share the rescues folder, so records of other folders are
      // passed over.
      if (!SamePath(RecordValue(record, "folder: "), levelFolders.levelFolder.path)) continue;
      const std::string rescue = name.substr(0, name.size() - ending.size());
      EntryInfo entry;
      if (!ReadEntryIn(folder, rescue.c_str(), entry)) {
        // The rescue was put back or deleted: its record goes too.
        if (errno == ENOENT) RemoveIn(folder, name.c_str());
        // After another error the record stays, so a later start can still name the rescue.
        continue;
      }
      const std::string level = QuoteForMessage(RecordValue(record, "level: "), kLongName);
      // On lines of their own: a message box does not wrap them.
      AddStartupNotice("An earlier session could not keep the level " + level + " in this folder (" +
                       ShowForMessage(RecordValue(record, "why: "), kLongName) + ").\nThat level is in " +
                       QuoteForMessage(JoinPath(rescues, rescue.c_str()), kLongName) + ":\ncopy it over " + level +
                       " to use it, and delete it there once you are done with it.");
    }
  }
  ReleaseFolder(folder);
}
