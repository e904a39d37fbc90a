// Runs the shipped editor as a child of the test, for the rows that need to
// see how it ended (a signal, a status) or to run two editors at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct RunFolders {
  std::string root;   // the script, dumps and standard error
  std::string work;   // the editor's current folder
  std::string temp;   // its TMPDIR
  std::string state;  // its XDG_STATE_HOME, made by the editor if need be
  // The user's rescues folder there.
  std::string Rescues() const { return state + "/quillmoor/rescues"; }
};

RunFolders MakeRunFolders();
// EX.BMP, EDIT.BMP and length.txt of the fixture.
void WriteFixtures(const std::string& folder, const std::string& lengthText);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

struct ChildEnd {
  int exitStatus = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string standardError;
};

// Starts the editor in folders.work with the script; core files off, the
// signals at their defaults but those ignored as under nohup, standard error
// to the file given. With a level folder or file given, it starts in
// folders.root with that argument.
pid_t StartEditorChild(const RunFolders& folders, const std::string& scriptPath, const std::string& errorPath,
                       const std::vector<int>& ignoredSignals = {}, const std::string& argument = "");
// Waits (at most two minutes, then kills it) and reads its standard error.
ChildEnd AwaitEditorChild(pid_t child, const std::string& errorPath);
ChildEnd RunEditorChild(const RunFolders& folders, const std::string& scriptPath, const std::string& argument = "");

bool SanitizedBuild();

}  // namespace e2e
