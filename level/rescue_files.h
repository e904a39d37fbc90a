// Where a level goes that can't be kept in its own folder: a failed save
// whose recovery copy can't be written either (a folder deleted during the
// session, a full disk, a folder made read-only), or a crash likewise. First
// the user's own rescues folder, $XDG_STATE_HOME/quillmoor/rescues (else
// ~/.local/state/quillmoor/rescues; %LOCALAPPDATA%\Quillmoor\rescues on
// Windows), made when needed, where each rescue is recorded with the level
// folder's path, so that the next start in that folder names it; then, as
// last resorts, the temporary folders ($TMPDIR, /tmp; %TEMP%). A rescue is a
// level file named after the level: "vmr.lvl.rescue-Xb3kQz7p.lvl".
#pragma once

#include <string>
#include <vector>

// What a rescue's name holds between the level's name and its letters.
constexpr char kRescueMiddle[] = ".rescue-";
// How a record's name ends, after its rescue's name.
constexpr char kRescueRecordEnding[] = ".txt";

// The level's part of a rescue's name: the level file's own name, cut to at
// most kRescueStemLimit bytes between two letters, so that with its middle,
// letters, ".lvl" and its record's ".txt" a rescue's name stays within the
// 255 bytes every file system allows (the name of the file at the end of the
// level's links may be that long); "level" before the level is known.
constexpr size_t kRescueStemLimit = 200;
std::string RescueNameStem();

// The user's rescues folder (not made yet); empty when the system names no
// folder for the user's state.
std::string RescuesFolder();
// The folders a rescue tries, in order: RescuesFolder(), then the temporary
// folders.
std::vector<std::string> RescueFolders();
// The record of a rescue of this run's level, up to its reason, which
// follows: "folder: LEVEL FOLDER\nlevel: NAME\nwhy: ".
std::string RescueRecordStart();
// Leaves the record beside the rescue at path, when that is in the user's
// rescues folder.
void RecordRescue(const std::string& path, const std::string& why);
// At start-up, in the editor: adds a start-up notice for each rescue of this
// level folder an earlier session left in the user's rescues folder.
void ReportRescuesOfThisFolder();
