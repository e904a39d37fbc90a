// A row of the editor's end-to-end tables (editor_table_tests.cpp and
// editing_tests.cpp): the folder's fixtures, the script played, and the
// frames, messages and files the run must leave; and the one check of the
// frames that both use.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

struct LevelFixture {
  std::string name{};
  int writtenWidth = 100;
  bool directory = false;
  std::string linkTarget{};            // the level name is a symbolic link to this file
  int mode = 0;                        // permission bits to give the file, 0: as created
  std::optional<std::string> bytes{};  // what the file holds instead of a level
};

// A file that the save must have kept: a copy of a fixture as it was.
struct Backup {
  std::string name{};
  std::string of{};
};

// The status line's area, from this row of pixels to the bottom.
constexpr int kStatusTop = 384;

enum class ShotKind { Editor, Picker, Absent };
enum class Status { Off, On };

// One `dump @file` of the script and what it must show. Edits are cumulative,
// relative to the level as loaded. With the status line on, the view and the
// box are as given and the area under them holds text; `differsFrom` names an
// earlier status shot whose text must differ. A picker shot has the cursor at
// the view's position and frames its selected tile; an absent one is a dump
// the editor must have ended before.
struct Shot {
  std::string file{};
  EditorView view{};
  std::vector<Cell> edits{};
  Status status = Status::Off;
  std::string differsFrom{};
  ShotKind kind = ShotKind::Editor;
};

Shot EditorShot(const std::string& file, int cursorX, int cursorY, int scroll, int selected,
                std::vector<Cell> edits = {});
// The picker with the cursor at (cursorX, cursorY) and `selected` framed.
Shot PickerShot(const std::string& file, int cursorX, int cursorY, int selected = 1);
Shot AbsentShot(const std::string& file);

// A "Quillmoor: " line on standard error, by its start, a part and its end.
struct MessageCheck {
  std::string startsWith{};
  std::string contains{};
  std::string endsWith{};
};

MessageCheck Exactly(const std::string& text);

// The defaults are the fixture folder: length.txt "100 vmr.lvl", vmr.lvl of
// 100 columns, the tile sheet and the editor images.
struct Case {
  std::string name{};
  std::optional<std::string> lengthText = "100 vmr.lvl\n";
  std::vector<LevelFixture> levels = {{"vmr.lvl"}};
  bool sheet = true;
  bool truncatedSheet = false;
  std::vector<std::uint8_t> sheetBytes{};  // written as EX.BMP instead, when not empty
  // A sheet without a colour table: its format, each pixel's colour, and
  // the leading palette entries it must give, worked out by hand (the rest
  // stay default). Empty entries: the sheet is refused.
  std::optional<DirectFormat> directSheet{};
  Rgb (*sheetColour)(int x, int y) = nullptr;
  std::vector<Rgb> sheetPalette{};
  bool halfSizeSheet = false;           // 320 x 240, blown up to 640 x 480
  bool doubleSizeEditorImages = false;  // 220 x 64, scaled down to 110 x 32
  bool editorImages = true;
  std::string script{};  // "@" stands for the case's output folder
  int exitStatus = 0;
  std::vector<MessageCheck> messages{};
  bool checkMessageBoxes = true;    // false: how a failure without a box prints its reason is free
  bool otherStandardError = false;  // the loaders' debugger texts
  std::string standardErrorContains{};
  std::string savedLevel{};  // the file written at exit; empty: every fixture stays as it was
  int width = 100;
  std::vector<Shot> shots{};
  std::vector<Cell> finalEdits{};
  bool rescue = false;       // the save fails and the level goes to TMPDIR
  std::string rescueCopy{};  // or, for a failed save, to this recovery copy beside the level
  double minimumMilliseconds = 0;
  bool blackPalette = false;
  std::string sheetName = "EX.BMP";
  std::string editorImagesName = "EDIT.BMP";
  std::string lengthName = "length.txt";
  std::vector<std::string> notes{};  // lines standard error must hold
  std::vector<Backup> backups{};
  std::string environment{};  // NAME=VALUE words for the run
};

// Rows print as their names in test logs.
void PrintTo(const Case& row, std::ostream* out);

// What the frames of a run are drawn from: the sheet and editor images as the
// editor holds them, the display palette every dump must carry, and the level
// as loaded.
struct ShotModel {
  Image sheet;
  Image editorImages;
  std::vector<Rgb> palette;
  Level loaded;
  std::uint8_t sheetKey = kRedIndex;
};

// Checks each shot, dumped under folder, against the model.
void ExpectShots(const std::string& folder, const std::vector<Shot>& shots, const ShotModel& model);

}  // namespace e2e
