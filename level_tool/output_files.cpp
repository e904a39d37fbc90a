#include "level_tool/output_files.h"

#include <cerrno>
#include <cstring>

#include "level/file_names.h"
#include "level/level_targets.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

bool MayReplaceOutput(const std::string& name, const std::string& target, OutputKindTest isOwnKind,
                      const char* kindWords, std::string& error) {
  if (const char* kind = SpecialFileKind(target.c_str())) {
    std::string what = target == name ? name + " is " : name + " leads to " + QuoteForMessage(target, 200) + ", ";
    error = what + kind + ", not a file, so it is not replaced (pick another name)";
    return false;
  }
  // A file you protected stays as it is, as a read-only level does in the
  // editor, though the folder would let a rename replace it.
  if (IsWriteProtected(target.c_str())) {
    std::string what =
        target == name ? name + " is " : name + " leads to " + QuoteForMessage(target, 200) + ", which is ";
    error = what + "read-only, so it is not replaced (pick another name, or make it writable)";
    return false;
  }
  int fd = OpenWithoutWaiting(name.c_str());
  if (fd < 0) return true;  // nothing there, or the write will say why
  // Where a link the kit can't follow (such as /dev/stdout) has led.
  std::string problem;
  if (!IsInputFile(fd, problem) && !problem.empty()) {
    CloseFile(fd);
    error = name + " " + problem + ", so it is not replaced (pick another name)";
    return false;
  }
  EntryInfo info;
  unsigned char head[16] = {};
  bool regular = ReadOpenEntry(fd, info) && info.regular;
  long got = regular && info.size > 0 ? ReadFromFile(fd, head, sizeof head) : 0;
  CloseFile(fd);
  if (!regular || info.size == 0) return true;
  if (got > 0 && isOwnKind(head, static_cast<size_t>(got))) return true;
  error = name + ": the file there is not " + kindWords + ", so it is not replaced (pick another name, or remove it)";
  return false;
}

std::string WriteOutputFile(const std::string& name, const std::string& bytes, OutputKindTest isOwnKind,
                            const char* kindWords) {
  // The path is the user's own, so its links may lead anywhere.
  std::string target = name, error;
  if (!FollowSymbolicLinks(target, error)) return name + ": cannot follow its symbolic links (" + error + ")";
  if (!MayReplaceOutput(name, target, isOwnKind, kindWords, error)) return error;
  SafeReplace replace;
  PrepareReplace(replace, target, JoinPath(FolderOfPath(target), ".level-tool-XXXXXX"));
  // What a killed run left; never another running level tool's.
  RemoveStaleTemporaries(replace);
  if (BeginReplace(replace) && WriteReplace(replace, bytes.data(), bytes.size()) && CommitReplace(replace)) return "";
  return name + ": " + DescribeReplaceFailure(replace);
}
