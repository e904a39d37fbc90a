/*
 * Tests write access by really creating a file in the level's folder, and turns a failure into the
 * text of a refusal.
 */
#include "level/writable_folder.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "level/file_names.h"
#include "level/level_folders.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"

namespace {

// Outlives the call, since the pointer returned points into it; the next refusal overwrites it.
std::string refusal;

}  // namespace

const char* CheckLevelFolderWritable() {
  // A temporary file made and, uncommitted, removed again.
  SafeReplace probe;
  PrepareReplaceIn(probe, levelFolders.fileFolder, "", kWriteCheckTemporaryName);
  if (BeginReplace(probe)) return nullptr;
  const int error = probe.error;
  std::string folder = FolderPathNow(levelFolders.fileFolder);
  // Falls back to the path kept with the held folder when its present one can't be told.
  if (folder.empty()) folder = levelFolders.fileFolder.path;
  refusal = std::string("The level's folder can't be written (") + std::strerror(error) +
            ") FAILED\n\nThe editor could keep no recovery copy in " + QuoteForMessage(folder, std::string::npos) +
            " and could not save the level there. Copy the folder into your documents (or another folder of your "
            "own) and open the copy.";
  return refusal.c_str();
}
