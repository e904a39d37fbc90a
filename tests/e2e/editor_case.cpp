/*
 * Compares the frames a run dumped with pictures drawn from a model, and builds the shots and
 * message checks the tables are written with. ExpectShots takes the shots in order: an absent one
 * must have left no file, and any other is read from the folder and has its palette compared
 * before its picture. Editor frames are drawn from a copy of the loaded level with the shot's
 * edits put in. With the status line on, the rows from kStatusTop down are judged as text, and the
 * frame is remembered for later shots to differ from.
 */
#include "tests/e2e/editor_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

namespace e2e {

namespace {

// No root is taken, so a limit compared with this is a square too. Black against white gives the
// largest value, 3 * 255 * 255 = 195075.
int SquaredDistance(Rgb a, Rgb b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

// Above the status area, the picture is as without it; in it, the text is one
// colour that stands apart from the background, over the background.
void ExpectStatusLine(const Shot& shot, const Image& expected, const Frame& frame, const std::vector<Rgb>& palette) {
  // The copy's status rows are overwritten with the expected ones, so the comparison can report
  // only a difference above row 384.
  Image top = frame.image;
  for (int y = kStatusTop; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) top.pixels[y * kScreenWidth + x] = expected.At(x, y);
  }
  EXPECT_EQ(CompareImages(expected, top), "") << shot.file << " above the status line";
  int textIndex = -1;
  bool oneColour = true;
  for (int y = kStatusTop; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t value = frame.image.At(x, y);
      // Fill and unchanged picture are skipped; what is left counts as text, and its first pixel
      // sets the colour the others must have.
      if (value == kFillIndex || value == expected.At(x, y)) continue;
      if (textIndex < 0) textIndex = value;
      oneColour = oneColour && value == textIndex;
    }
  }
  // The assertion returns from this helper, which keeps the palette from being read at index -1
  // below.
  ASSERT_GE(textIndex, 0) << shot.file << ": no status line";
  EXPECT_TRUE(oneColour) << shot.file << ": the status line has more than one colour";
  // That is 128 in each channel: black text on (128, 128, 128) gives 49152 and just passes.
  EXPECT_GE(SquaredDistance(palette[textIndex], palette[kFillIndex]), 3 * 128 * 128)
      << shot.file << ": the text colour is close to the background's";
}

bool StatusLinesDiffer(const Image& a, const Image& b) {
  for (int y = kStatusTop; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (a.At(x, y) != b.At(x, y)) return true;
    }
  }
  return false;
}

void ExpectPalette(const Shot& shot, const Frame& frame, const std::vector<Rgb>& palette) {
  int differences = 0;
  std::string first;
  for (int i = 0; i < 256; ++i) {
    const Rgb want = palette[i];
    const Rgb got = frame.palette[i];
    if (want.red == got.red && want.green == got.green && want.blue == got.blue) continue;
    // Only the first difference is spelled out, so a wholly different table gives one message with
    // a count.
    if (differences++ == 0) {
      first = "entry " + std::to_string(i) + " is (" + std::to_string(got.red) + "," + std::to_string(got.green) + "," +
              std::to_string(got.blue) + "), not (" + std::to_string(want.red) + "," + std::to_string(want.green) +
              "," + std::to_string(want.blue) + ")";
    }
  }
  EXPECT_EQ(differences, 0) << shot.file << ": colour table entries differ from the display palette; " << first;
}

}  // namespace

Shot EditorShot(const std::string& file, int cursorX, int cursorY, int scroll, int selected, std::vector<Cell> edits) {
  return {.file = file, .view = {cursorX, cursorY, scroll, selected}, .edits = std::move(edits)};
}

Shot PickerShot(const std::string& file, int cursorX, int cursorY, int selected) {
  return {.file = file, .view = {cursorX, cursorY, 0, selected}, .kind = ShotKind::Picker};
}

Shot AbsentShot(const std::string& file) { return {.file = file, .kind = ShotKind::Absent}; }

// The whole line is both the start and the end to match; the empty middle part matches any line.
MessageCheck Exactly(const std::string& text) { return {"Quillmoor: " + text, "", "Quillmoor: " + text}; }

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

void ExpectShots(const std::string& folder, const std::vector<Shot>& shots, const ShotModel& model) {
  std::vector<std::pair<std::string, Image>> statusShots;
  for (const Shot& shot : shots) {
    const std::string path = folder + "/" + shot.file;
    if (shot.kind == ShotKind::Absent) {
      EXPECT_FALSE(std::filesystem::exists(path))
          << shot.file << ": the editor ran past the point where it should have ended";
      continue;
    }
    Frame frame;
    const std::string problem = ReadDump(path, frame);
    if (!problem.empty()) {
      ADD_FAILURE() << shot.file << ": " << problem;
      continue;
    }
    ExpectPalette(shot, frame, model.palette);
    if (shot.kind == ShotKind::Picker) {
      EXPECT_EQ(CompareImages(ExpectedPickerFrame(model.sheet, model.editorImages, model.palette, shot.view.cursorX,
                                                  shot.view.cursorY, shot.view.selectedTile),
                              frame.image),
                "")
          << shot.file << " (picker) cursor (" << shot.view.cursorX << "," << shot.view.cursorY << ") tile "
          << shot.view.selectedTile;
      continue;
    }
    // Each shot starts again from the loaded level, so its edits must list everything painted up
    // to then.
    Level level = model.loaded;
    for (const Cell& cell : shot.edits) level.Set(cell.column, cell.row, cell.value);
    const Image expected = ExpectedEditorFrame(model.sheet, model.editorImages, level, shot.view, model.sheetKey);
    if (shot.status == Status::Off) {
      EXPECT_EQ(CompareImages(expected, frame.image), "")
          << shot.file << " (editor) cursor (" << shot.view.cursorX << "," << shot.view.cursorY << ") scroll "
          << shot.view.scrollColumn << " tile " << shot.view.selectedTile;
      continue;
    }
    ExpectStatusLine(shot, expected, frame, model.palette);
    // The frame is added to the list only after this loop, so a shot is compared with earlier ones
    // and not with itself.
    for (const auto& [file, image] : statusShots) {
      if (file == shot.differsFrom) {
        EXPECT_TRUE(StatusLinesDiffer(image, frame.image))
            << shot.file << ": the status line says the same as in " << file;
      }
    }
    statusShots.push_back({shot.file, frame.image});
  }
}

}  // namespace e2e
