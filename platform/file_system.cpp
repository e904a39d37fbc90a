/*
 * Builds the rules for opening inputs and for naming folders and programs on top of the
 * system-dependent calls. An input's kind is checked by name before the open and by descriptor
 * after it; a refusal is explained in problem, or in errno when problem is empty.
 */
#include "platform/file_system.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ascii.h"

std::string FolderOfPath(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  if (start == 0) return ".";
  // A separator that is the whole folder part is kept: "/a" gives "/", while "b/a" gives "b".
  return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

bool IsInputFile(int fd, std::string& problem) {
  problem.clear();
  EntryInfo entry;
  if (!ReadOpenEntry(fd, entry)) return false;
  if (entry.regular || entry.folder) return true;
  problem = std::string("is ") + (entry.special != nullptr ? entry.special : "not a regular file") + ", not a file";
  return false;
}

bool MayOpenAsInput(const char* name, std::string& problem) {
  problem.clear();
  EntryInfo entry;
  // An entry that can't be read passes, so that the open itself fails and sets errno.
  if (!ReadEntryFollowed(name, entry) || entry.regular || entry.folder) return true;
  problem = std::string("is ") + (entry.special != nullptr ? entry.special : "not a regular file") + ", not a file";
  return false;
}

int OpenInputFile(const char* name, std::string& problem) {
  if (!MayOpenAsInput(name, problem)) return -1;
  // Asked again of what was opened: the name may lead elsewhere by now.
  int fd = OpenWithoutWaiting(name);
  if (fd < 0) return -1;
  if (IsInputFile(fd, problem)) return fd;
  // Closing may change errno, which must still say why the descriptor's check failed.
  int error = errno;
  CloseFile(fd);
  errno = error;
  return -1;
}

std::FILE* OpenInputStream(const char* name, std::string& problem) {
  int fd = OpenInputFile(name, problem);
  if (fd < 0) return nullptr;
  std::FILE* file = OpenStreamOnFile(fd, "rb");
  // The stream owns the descriptor only once it exists; without one it is closed here.
  if (file == nullptr) CloseFile(fd);
  return file;
}

std::string ProgramName(const char* argv0, const char* fallback) {
  std::string name = argv0 != nullptr ? argv0 : "";
  size_t start = name.size();
  while (start > 0 && !IsPathSeparator(name[start - 1])) --start;
  name.erase(0, start);
  // The one line that differs between systems, kept beside the rest of
  // the name rules rather than split over two files.
#ifdef _WIN32
  if (name.size() > 4 && EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".exe")) {
    name.resize(name.size() - 4);
  }
#endif
  return name.empty() ? fallback : name;
}

std::string HelpUnderName(const char* help, const char* builtName, const char* argv0) {
  std::string text = help;
  const std::string built = builtName;
  const std::string name = ProgramName(argv0, builtName);
  // The search goes on after the inserted name, so a name that contains builtName, such as
  // "my-tool" for "tool", is not replaced again without end.
  for (size_t at = text.find(built); at != std::string::npos; at = text.find(built, at + name.size())) {
    text.replace(at, built.size(), name);
  }
  return text;
}
