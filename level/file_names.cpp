#include "level/file_names.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/system_text.h"

namespace {

std::string ambiguityReport;

// A link counts as an entry even when it leads nowhere: saving through it is
// the user's own arrangement.
bool EntryExists(const std::string& path) { return PathEntryExists(path.c_str()); }

// The entries of folder (its path as a prefix: "" or ending in '/') that
// differ from part only in ASCII case and are folders or not, as wanted.
std::vector<std::string> CaseVariants(const std::string& folder, const std::string& part, bool wantFolder) {
  std::vector<std::string> variants, names;
  if (!ListFolderAt(folder, names)) return variants;
  for (const std::string& entryName : names) {
    if (entryName == part || !EqualIgnoringAsciiCase(entryName, part)) continue;
    if (NamesAFolder((folder + entryName).c_str()) == wantFolder) variants.push_back(entryName);
  }
  std::sort(variants.begin(), variants.end());
  return variants;
}

}  // namespace

std::string ShowForMessage(const std::string& text, size_t limit) {
  std::string shown;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (characters == limit) return shown + "...";
    // A letter of several bytes is one character, never cut.
    if (size_t length = Utf8CharacterLength(text, i); length > 1) {
      shown.append(text, i, length);
      i += length - 1;
      ++characters;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
    ++characters;
  }
  return shown;
}

std::string QuoteForMessage(const std::string& text, size_t limit) { return "\"" + ShowForMessage(text, limit) + "\""; }

namespace {

// Where path's last part starts.
size_t LastPartStart(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return start;
}

}  // namespace

const char* KitFileRole(const std::string& path) {
  struct KitFile {
    const char* name;
    const char* role;
  };
  static constexpr KitFile kKitFiles[] = {
      {"length.txt", "the level settings file"},
      {"EX.BMP", "the tile sheet"},
      {"EDIT.BMP", "the editor's image sheet"},
      {"abcd.89s", "the calculator file the converter writes"},
  };
  std::string last = path.substr(LastPartStart(path));
  for (const KitFile& kit : kKitFiles) {
    if (EqualIgnoringAsciiCase(last, kit.name)) return kit.role;
  }
  return nullptr;
}

const char* ResolveFileName(const std::string& name, std::string& resolved, const char* ending, std::FILE* notices) {
  resolved = name;
  if (name.empty() || EntryExists(name)) return nullptr;
  // Part by part: the folder so far (as typed or as found) and the rest.
  std::string folder;
  size_t at = 0;
  if (name[0] == '/') {
    folder = "/";
    at = 1;
  }
  while (at < name.size()) {
    size_t slash = name.find('/', at);
    bool last = slash == std::string::npos;
    std::string part = name.substr(at, last ? std::string::npos : slash - at);
    std::string separator = last ? "" : name.substr(slash, name.find_first_not_of('/', slash) - slash);
    size_t next = last ? name.size() : slash + separator.size();
    if (part.empty() || part == "." || part == ".." || EntryExists(folder + part)) {
      folder += part + separator;
      at = next;
      continue;
    }
    std::vector<std::string> variants = CaseVariants(folder, part, !last);
    if (variants.empty()) return nullptr;  // missing: the name stays as it was given
    if (variants.size() > 1) {
      // As many of them as the message box has room for.
      std::string start =
          ShowForMessage(name) + ": no such file, and " + std::to_string(variants.size()) + " differ only in case: ";
      std::string list;
      for (size_t i = 0; i < variants.size(); ++i) {
        std::string more = (i > 0 ? ", " : "") + QuoteForMessage(folder + variants[i]);
        std::string rest = i + 1 < variants.size() ? ", ..." : "";
        if (start.size() + list.size() + more.size() + rest.size() + std::string(ending).size() > kMessageLimit) {
          list += i > 0 ? ", ..." : "...";
          break;
        }
        list += more;
      }
      ambiguityReport = start + list + ending;
      return ambiguityReport.c_str();
    }
    folder += variants[0] + separator;
    at = next;
  }
  resolved = folder;
  PrintText(notices, "%s is missing; using %s, whose name differs only in case\n", ShowForMessage(name).c_str(),
            QuoteForMessage(resolved).c_str());
  return nullptr;
}
