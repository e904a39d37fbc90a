#include "level_tool/tiled_exchange.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "level/file_names.h"
#include "level/level_backups.h"
#include "level/level_files.h"
#include "level/level_folders.h"
#include "level/level_lock.h"
#include "level/level_settings_writing.h"
#include "level/loaded_file.h"
#include "level/tile_map.h"
#include "level_tool/level_report.h"
#include "level_tool/level_source.h"
#include "level_tool/output_files.h"
#include "level_tool/tiled_map.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"

namespace {

constexpr char kSheetName[] = "EX.BMP";
// A map of the widest level in Tiled's most long-winded layer format is
// under 2 MB; one far larger is no level's, and is not read to its end.
constexpr int64_t kMaxMapBytes = int64_t{32} << 20;
// A tileset file, and length.txt, hold a few hundred bytes.
constexpr int64_t kMaxSmallFileBytes = int64_t{1} << 20;
constexpr size_t kReadPiece = size_t{1} << 16;

// A refusal says that nothing was written; the editor's own refusals of
// length.txt lose the " FAILED" of its message box.
int Refused(std::FILE* err, std::string reason) {
  if (reason.ends_with(" FAILED")) reason.resize(reason.size() - 7);
  return ReportToolError(err, reason + " (nothing was written)");
}

std::string ErrnoText(const std::string& name, const char* what, int error) {
  return name + ": " + what + " (" + std::strerror(error) + ")";
}

// Opens name as an input (a regular file, never a FIFO or a device); -1
// with the message.
int OpenInput(const std::string& name, std::string& error) {
  std::string problem;
  int fd = OpenInputFile(name.c_str(), problem);
  if (fd >= 0) return fd;
  if (!problem.empty()) {
    error = name + " " + problem;
  } else {
    error = ErrnoText(name, "cannot be opened", errno);
  }
  return -1;
}

// Reads the whole of a small file; false with the message.
bool ReadSmallFile(const std::string& name, std::string& bytes, std::string& error) {
  int fd = OpenInput(name, error);
  if (fd < 0) return false;
  bytes.clear();
  char piece[4096];
  for (;;) {
    long got = ReadFromFile(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = ErrnoText(name, "cannot be read", errno);
      CloseFile(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(piece, static_cast<size_t>(got));
    if (static_cast<int64_t>(bytes.size()) > kMaxSmallFileBytes) {
      error = name + " is larger than 1 MiB, which no such file is";
      CloseFile(fd);
      return false;
    }
  }
  CloseFile(fd);
  return true;
}

// The map's file through the decoder, a piece at a time.
std::string DecodeMapFile(const std::string& name, const std::string& layer, TiledMap& map) {
  std::string error;
  int fd = OpenInput(name, error);
  if (fd < 0) return error;
  EntryInfo info;
  if (ReadOpenEntry(fd, info) && info.folder) {
    CloseFile(fd);
    return ErrnoText(name, "cannot be read", EISDIR);
  }
  TiledMapDecoder* decoder = BeginTiledMap(layer);
  if (decoder == nullptr) {
    CloseFile(fd);
    return name + ": out of memory";
  }
  std::string piece(kReadPiece, '\0');
  int64_t total = 0;
  for (;;) {
    long got = ReadFromFile(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = ErrnoText(name, "cannot be read", errno);
    if (got <= 0) break;
    total += got;
    if (total > kMaxMapBytes) {
      error = name + " is larger than 32 MiB, far more than the map of any level";
      break;
    }
    std::string refusal = FeedTiledMap(decoder, piece.data(), static_cast<size_t>(got));
    if (!refusal.empty()) {
      error = name + ": " + refusal;
      break;
    }
  }
  CloseFile(fd);
  if (!error.empty()) {
    AbandonTiledMap(decoder);
    return error;
  }
  std::string refusal = FinishTiledMap(decoder, map);
  return refusal.empty() ? "" : name + ": " + refusal;
}

// A tileset outside the map must have 32 x 32 tiles too.
std::string CheckTilesetFile(const std::string& mapName, const TiledMap& map) {
  if (map.tilesetSource.empty()) return "";
  std::string path = map.tilesetSource;
  if (!IsAbsolutePath(path) && FolderOfPath(mapName) != ".") path = JoinPath(FolderOfPath(mapName), path.c_str());
  const std::string shown = mapName + ": its tileset " + QuoteForMessage(map.tilesetSource, 64);
  std::string bytes, error;
  if (!ReadSmallFile(path, bytes, error)) {
    return shown + " can't be read (" + error +
           "): put it where the map says, or embed the tileset in the map in Tiled";
  }
  int32_t tileWidth = 0, tileHeight = 0;
  std::string refusal = DecodeTiledTileset(bytes, tileWidth, tileHeight);
  if (!refusal.empty()) return shown + ": " + refusal;
  if (tileWidth != 32 || tileHeight != 32) {
    return shown + " has tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
           " pixels; a level's are 32 x 32, as EX.BMP's";
  }
  return "";
}

// Whether a and b name the same file: the same name, or both there and
// the same place once resolved.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::string first = ResolvedPath(a);
  std::string second = ResolvedPath(b);
  return !first.empty() && !second.empty() && SamePath(first, second);
}

bool IsMapStart(const unsigned char* head, size_t size) {
  std::string text(reinterpret_cast<const char*>(head), size);
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size() && IsBlank(static_cast<unsigned char>(text[at]))) ++at;
  text.erase(0, at);
  return text.starts_with("<?xml") || text.starts_with("<map");
}

// The default map beside the level: its name with .tmx for its extension.
std::string DefaultMapName(const std::string& levelName) {
  size_t start = levelName.size();
  while (start > 0 && !IsPathSeparator(levelName[start - 1])) --start;
  size_t dot = levelName.rfind('.');
  size_t end = dot != std::string::npos && dot > start ? dot : levelName.size();
  return levelName.substr(0, end) + ".tmx";
}

// A path of the kit's (UTF-8) as a path of the library's, and back: its
// plain char form would be the ANSI code page's on Windows.
std::filesystem::path PathOf(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
std::string GenericText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The sheet as the map names it: from the map's folder, '/' between
// folders (Tiled's own way on every system). Only the paths' text is
// worked on here; the system is asked nothing.
std::string SheetSourceFor(const std::string& mapName, const std::string& sheetName) {
  std::string mapFolder = ResolvedPath(FolderOfPath(mapName));
  std::string levelFolder = ResolvedPath(".");
  if (mapFolder.empty() || levelFolder.empty() || SamePath(mapFolder, levelFolder)) return sheetName;
  std::filesystem::path sheet = PathOf(levelFolder) / PathOf(sheetName);
  std::filesystem::path relative = sheet.lexically_relative(PathOf(mapFolder));
  return GenericText(relative.empty() ? sheet : relative);
}

// The level's cells as the map holds them, row after row.
void FillTileMap(const TiledMap& map) {
  tileMap.Allocate(map.width);
  if (tileMap.cells != nullptr) std::memcpy(tileMap.cells, map.cells.data(), map.cells.size());
}

// A name written into a new length.txt must read back as itself.
bool FitsNewSettings(const std::string& name) {
  return !name.empty() && name.size() < static_cast<size_t>(kLevelFileNameSize) &&
         name.find_first_of("\r\n", 0) == std::string::npos && name.find('\0') == std::string::npos &&
         !IsBlank(static_cast<unsigned char>(name.front())) && !IsBlank(static_cast<unsigned char>(name.back()));
}

// The level's name as length.txt in this folder gives it: a path that leads
// into this folder (`-o /home/me/castle/x.lvl` run in castle) as the name
// relative to it; any other name as it is typed.
std::string NameInThisFolder(const std::string& target) {
  std::string folder = ResolvedPath(FolderOfPath(target));
  std::string here = ResolvedPath(".");
  if (folder.empty() || here.empty()) return target;
  std::filesystem::path file = PathOf(folder) / PathOf(target).filename();
  std::filesystem::path relative = file.lexically_relative(PathOf(here));
  if (relative.empty() || *relative.begin() == "..") return target;
  return GenericText(relative);
}

// What --length writes: the settings file's name and its new bytes; write
// stays false when it already gives the width.
struct SettingsPlan {
  bool write = false;
  bool created = false;
  std::string name;
  std::string bytes;
};

std::string PlanSettings(const ToolOptions& options, const std::string& target, bool targetIsSettingsLevel,
                         int32_t settingsWidth, const std::string& settingsLevel, int32_t width, SettingsPlan& plan) {
  const std::string& settingsName = SettingsFileName();
  plan.name = settingsName;
  bool exists = PathEntryExists(settingsName.c_str());
  if (!exists) {
    const std::string name = NameInThisFolder(target);
    if (!FitsNewSettings(name)) {
      return "--length: " + QuoteForMessage(target) + " can't be written in a new length.txt as one name";
    }
    // The editor would refuse the length.txt at its start.
    if (const char* fault = LevelNameFault(name)) {
      return "--length: " + QuoteForMessage(target) + " can't be named in length.txt: the level file " + fault;
    }
    plan.write = true;
    plan.created = true;
    plan.bytes = EncodeNewSettings(width, name);
    return "";
  }
  if (!targetIsSettingsLevel) {
    return "--length writes the width into length.txt, which names " + QuoteForMessage(settingsLevel) + ", not " +
           QuoteForMessage(options.outputName) + "; leave out -o, or --length";
  }
  if (settingsWidth == width) return "";
  std::string bytes, error;
  if (!ReadSmallFile(settingsName, bytes, error)) return error;
  if (!EncodeSettingsWidth(bytes, width, plan.bytes)) return settingsName + " holds no width to change";
  plan.write = true;
  return "";
}

std::string WriteSettings(const SettingsPlan& plan, const std::string& path) {
  SafeReplace replace;
  PrepareReplace(replace, path, JoinPath(FolderOfPath(path), ".quillmoor-save-XXXXXX"));
  if (BeginReplace(replace) && WriteReplace(replace, plan.bytes.data(), plan.bytes.size()) && CommitReplace(replace)) {
    return "";
  }
  return DescribeReplaceFailure(replace);
}

}  // namespace

int RunExportTmx(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  LevelSource source;
  std::string refusal = LoadEditorLevel(options, source);
  if (!refusal.empty()) return ReportToolError(err, refusal);
  const std::string mapName = options.outputName.empty() ? DefaultMapName(source.name) : options.outputName;
  if (const char* role = KitFileRole(mapName)) {
    return Refused(err, mapName + " is " + role + " of the kit, not a map (pick another name)");
  }
  if (SameFile(mapName, source.name)) {
    return Refused(err, mapName + " is the level file itself (pick another name)");
  }
  std::string sheetName;
  if (const char* ambiguous = ResolveFileName(kSheetName, sheetName, "", err)) {
    return ReportToolError(err, ambiguous);
  }
  std::string tmx;
  refusal = EncodeTiledMap(tileMap.cells, tileMap.width, options.layerFormat, SheetSourceFor(mapName, sheetName), tmx);
  if (!refusal.empty()) {
    return Refused(err, mapName + ": " + refusal + "; write the map into the level folder");
  }
  std::string fault = DescribeLevelFault(source, source.width);
  if (!fault.empty()) {
    PrintText(err, "%s: note: %s: %s\n", ToolName().c_str(), ShowForMessage(source.name, std::string::npos).c_str(),
              fault.c_str());
  }
  refusal = WriteOutputFile(mapName, tmx, IsMapStart, "a Tiled map");
  if (!refusal.empty()) return ReportToolError(err, refusal);
  PrintText(out, "%s: the %d columns of %s as a Tiled map, its tiles from %s\n",
            ShowForMessage(mapName, std::string::npos).c_str(), static_cast<int>(tileMap.width),
            QuoteForMessage(source.name).c_str(), QuoteForMessage(sheetName).c_str());
  if (!PathEntryExists(sheetName.c_str())) {
    PrintText(err, "%s: note: there is no %s here; Tiled shows the tiles once it is in this folder\n",
              ToolName().c_str(), kSheetName);
  }
  return FinishOutput(out, err);
}

int RunImportTmx(const ToolOptions& options, std::FILE* out, std::FILE* err) {
  const std::string& mapName = options.files[0];
  TiledMap map;
  std::string refusal = DecodeMapFile(mapName, options.layerName, map);
  if (refusal.empty()) refusal = CheckTilesetFile(mapName, map);
  if (!refusal.empty()) return Refused(err, refusal);

  // The level length.txt names, as the editor finds it.
  int32_t settingsWidth = 0;
  char settingsLevel[kLevelFileNameSize] = {};
  const char* settingsRefusal = ReadLevelSettings(settingsWidth, settingsLevel);
  if (settingsRefusal != nullptr && (options.outputName.empty() || options.length)) {
    return Refused(err, settingsRefusal);
  }
  // A name typed on the command line is taken as it is.
  const std::string target = options.outputName.empty() ? std::string(settingsLevel) : options.outputName;
  const bool targetIsSettingsLevel = settingsRefusal == nullptr && SameFile(target, settingsLevel);
  if (targetIsSettingsLevel && map.width != settingsWidth && !options.length) {
    return Refused(err, mapName + " is " + std::to_string(map.width) + " columns wide and length.txt gives " +
                            std::to_string(settingsWidth) + OctalWidthNote() + ": add --length to write " +
                            std::to_string(map.width) + " into length.txt too");
  }
  SettingsPlan settings;
  if (options.length) {
    refusal = PlanSettings(options, target, targetIsSettingsLevel, settingsWidth, settingsLevel, map.width, settings);
    if (!refusal.empty()) return Refused(err, refusal);
  }

  // Where the level and length.txt go, by the save's own rules.
  LevelTarget level = CheckLevelTarget(target.c_str());
  if (!level.problem.empty()) return Refused(err, level.problem);
  LevelTarget settingsTarget;
  if (settings.write) {
    settingsTarget = CheckSettingsTarget(settings.name.c_str(), target.c_str());
    if (!settingsTarget.problem.empty()) return Refused(err, settingsTarget.problem);
  }
  // The save writes through the level's folders, held from here on as an
  // editor holds them, so no folder swapped meanwhile can lead it elsewhere.
  if (const std::string& problem = HoldLevelFolders(target.c_str()); !problem.empty()) return Refused(err, problem);
  // Work an editor keeps beside the level would be offered at its next
  // start over what the import wrote.
  const std::string copy = HiddenBesideLevel(".recovery");
  EntryInfo copyEntry;
  if (ReadEntryIn(levelFolders.fileFolder, copy.c_str(), copyEntry)) {
    return Refused(err, ShowForMessage(ShownBesideLevel(copy), 64) + " holds unsaved work on " +
                            QuoteForMessage(target) +
                            " (an editor has the level open, or did not end normally): start the editor on the "
                            "level and close it, so that the work is saved, then import again");
  }
  if (LockLevelFile(target.c_str()) != nullptr) {
    return Refused(err, ShowForMessage(target) + " is open in an editor: close it there, then import again");
  }
  // The file as it is now is what the backup rule judges and what a change
  // from elsewhere is told by.
  int current = OpenWithoutWaiting(level.path.c_str());
  RememberLoadedFile(current);
  if (current >= 0) CloseFile(current);

  FillTileMap(map);
  if (tileMap.cells == nullptr) return Refused(err, "cannot allocate the level's cells");
  if (const char* failure = ReplaceLevel(target.c_str())) {
    return ReportToolError(err, ShowForMessage(target) + ": " + failure + "; it is as it was");
  }
  const std::string layer = map.layerName.empty() ? "its tile layer" : "layer " + QuoteForMessage(map.layerName, 64);
  std::string said = ShowForMessage(target, std::string::npos) + ": the " + std::to_string(map.width) + " columns of " +
                     layer + " of " + QuoteForMessage(mapName, 64);
  if (KeptBackupName()[0] != 0) said += "; the file it replaced is kept as " + QuoteForMessage(KeptBackupName());
  if (settings.write) {
    std::string failure = WriteSettings(settings, settingsTarget.path);
    if (!failure.empty()) {
      PrintText(out, "%s\n", said.c_str());
      return ReportToolError(err, settings.name + ": " + failure + "; write " + std::to_string(map.width) +
                                      " into it by hand as the level's width");
    }
    said += settings.created ? "; " + settings.name + " made for it"
                             : "; " + settings.name + " now gives " + std::to_string(map.width) + " columns";
  }
  PrintText(out, "%s\n", said.c_str());
  return FinishOutput(out, err);
}
