#include "level/writable_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_targets.h"
#include "platform/file_system.h"

namespace {

std::string refusal;

}  // namespace

const char* CheckLevelFolderWritable(const char* levelFileName) {
  std::string target = LevelTargetPath(levelFileName);
  if (target.empty()) target = levelFileName;
  std::string folder = FolderOfPath(target);
  std::string pattern = JoinPath(folder, ".quillmoor-write-XXXXXX");
  int fd = CreateTemporaryFile(pattern);
  if (fd >= 0) {
    close(fd);
    std::remove(pattern.c_str());
    return nullptr;
  }
  int error = errno;
  std::string whole = ResolvedPath(folder);
  refusal = std::string("The level's folder can't be written (") + std::strerror(error) +
            ") FAILED\n\nThe editor could keep no recovery copy in " +
            QuoteForMessage(whole.empty() ? folder : whole, std::string::npos) +
            " and could not save the level there. Copy the folder into your documents (or another folder of your "
            "own) and open the copy.";
  return refusal.c_str();
}
