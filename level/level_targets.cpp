#include "level/level_targets.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "level/file_names.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

constexpr int kMaxLinkHops = 40;
constexpr char kFailedEnding[] = " FAILED";

std::string LastPart(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

// Where path is, from the root, with every link on the way resolved; for a
// name that does not exist yet, its nearest existing folder resolved and
// the missing parts after it. Empty when that can't be told (a ".." among
// the missing parts, or a folder that can't be resolved).
std::string ResolvedPlace(const std::string& path) {
  std::string last = LastPart(path);
  if (last.empty() || last == "." || last == "..") return ResolvedPath(path);
  std::string folder = FolderOfPath(path);
  std::vector<std::string> missing = {last};
  for (;;) {
    std::string resolved = ResolvedPath(folder);
    if (!resolved.empty()) {
      for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
        if (*part == "..") return "";
        if (!resolved.empty() && IsPathSeparator(resolved.back())) {
          resolved += *part;
        } else {
          resolved = JoinPath(resolved, part->c_str());
        }
      }
      return resolved;
    }
    if (errno != ENOENT && errno != ENOTDIR) return "";
    std::string up = FolderOfPath(folder);
    if (up == folder) return "";
    missing.push_back(LastPart(folder));
    folder = up;
  }
}

bool IsInside(const std::string& place, const std::string& folder) {
  if (SamePath(place, folder)) return true;
  // The root folder ends with its separator already.
  return place.size() > folder.size() && SamePath(place.substr(0, folder.size()), folder) &&
         (IsPathSeparator(folder.back()) || IsPathSeparator(place[folder.size()]));
}

// "PREFIX"QUOTED"SUFFIX", the quote cut until " FAILED" still fits a box.
std::string FitQuoted(const std::string& prefix, const std::string& quoted, const std::string& suffix) {
  std::string text;
  for (size_t limit = 64;; limit -= 4) {
    text = prefix + QuoteForMessage(quoted, limit) + suffix;
    if (text.size() + sizeof kFailedEnding - 1 <= kMessageLimit || limit < 8) return text;
  }
}

// The first link on the way to name (a folder of it, or name itself) that
// leads out of folder, with where it leads; name and its full target when
// none can be singled out.
void FindLinkOut(const std::string& name, const std::string& folder, const std::string& target, std::string& link,
                 std::string& leadsTo) {
  link = name;
  leadsTo = target;
  std::string prefix;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    prefix = name.substr(0, i);
    std::string ignored;
    if (prefix.empty() || !ReadSymbolicLink(prefix, ignored)) continue;
    std::string followed = prefix, reason;
    if (!FollowSymbolicLinks(followed, reason)) continue;
    std::string place = ResolvedPlace(followed);
    if (place.empty() || !IsInside(place, folder)) {
      link = prefix;
      leadsTo = place.empty() ? followed : place;
      return;
    }
  }
}

}  // namespace

bool LinksOutAllowed() { return EnvironmentValue(kAllowLinksOutVariable) == "1"; }

bool FollowSymbolicLinks(std::string& path, std::string& reason) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::string target;
    if (!ReadSymbolicLink(path, target)) {
      if (errno == 0) return true;
      reason = std::string("cannot read its symbolic link (") + std::strerror(errno) + ")";
      return false;
    }
    // A relative target is read from the link's own folder.
    size_t folderEnd = path.size();
    while (folderEnd > 0 && !IsPathSeparator(path[folderEnd - 1])) --folderEnd;
    path = IsAbsolutePath(target) ? target : path.substr(0, folderEnd) + target;
  }
  reason = "too many levels of symbolic links";
  return false;
}

namespace {

// The checks of CheckLevelTarget for a file of the kit (ownRole, as
// KitFileRole gives it: the settings file) or, with ownRole null, for the
// level, which no kit file may be.
LevelTarget CheckTarget(const char* fileName, const char* ownRole) {
  LevelTarget target;
  const std::string name = fileName;
  const std::string shown = ShowForMessage(name);
  target.path = name;
  std::string reason;
  if (!FollowSymbolicLinks(target.path, reason)) {
    target.problem = shown + ": " + reason;
    return target;
  }
  const bool throughLink = target.path != name;
  const std::string folder = ResolvedPath(".");
  if (folder.empty()) {
    target.problem = std::string("the level folder can't be resolved (") + std::strerror(errno) + ")";
    return target;
  }
  const std::string place = ResolvedPlace(target.path);
  // A folder on the way that can't be followed (a loop of links) is no way out.
  if (place.empty() && errno != ENOENT && errno != ENOTDIR) {
    target.problem = shown + ": its folder can't be resolved (" + std::strerror(errno) + ")";
    return target;
  }
  if (!LinksOutAllowed() && (place.empty() || !IsInside(place, folder))) {
    std::string link, leadsTo;
    FindLinkOut(name, folder, place.empty() ? target.path : place, link, leadsTo);
    target.problem = FitQuoted(ShowForMessage(link) + " leads out of the level folder, to ", leadsTo, "");
    target.detail = ShowForMessage(link, 256) + " leads to " + QuoteForMessage(leadsTo, 1024) +
                    ", outside the level folder " + QuoteForMessage(folder, 1024) +
                    ", so the level is not saved there. If the link is your own, start the editor with " +
                    kAllowLinksOutVariable + "=1 to let it lead out.";
    return target;
  }
  const std::string last = LastPart(place.empty() ? target.path : place);
  const char* role = KitFileRole(last);
  if (role != nullptr && role != ownRole && (throughLink || SamePath(FolderOfPath(place), folder))) {
    target.problem = FitQuoted(shown + " leads to the kit's own file ", last, "");
    return target;
  }
  EntryInfo info;
  if (!ReadEntryFollowed(target.path.c_str(), info)) return target;
  if (!info.regular && !info.folder) {
    target.problem = shown + (throughLink ? " leads to " : " is ") +
                     (info.special != nullptr ? info.special : "not a regular file") + ", not a file";
  } else if (info.regular && IsWriteProtected(target.path.c_str())) {
    target.problem = shown + " is read-only";
    // Said for the system the user is on, with a path that works anywhere.
    std::string whole = ResolvedPath(target.path);
    std::string path = QuoteForShell(whole.empty() ? target.path : whole);
    target.wayOut =
        kWindowsFileNames
            ? "To edit it, clear \"Read-only\" in the file's Properties first (or run: attrib -r " + path + ")."
            : "To edit it, make it writable first: chmod u+w " + path;
  }
  return target;
}

}  // namespace

LevelTarget CheckLevelTarget(const char* levelFileName) { return CheckTarget(levelFileName, nullptr); }

LevelTarget CheckSettingsTarget(const char* settingsName, const char* levelFileName) {
  LevelTarget target = CheckTarget(settingsName, KitFileRole("length.txt"));
  if (!target.problem.empty()) return target;
  // A length.txt that is a link to the level file would replace the level.
  const std::string settingsPlace = ResolvedPlace(target.path);
  const std::string levelPlace = ResolvedPlace(CheckLevelTarget(levelFileName).path);
  if (!settingsPlace.empty() && SamePath(settingsPlace, levelPlace)) {
    target.problem = FitQuoted(ShowForMessage(settingsName) + " leads to the level file ", levelFileName, "");
  }
  return target;
}

std::string LevelTargetPath(const char* levelFileName) {
  LevelTarget target = CheckLevelTarget(levelFileName);
  return target.problem.empty() ? target.path : "";
}
