#include "edit/status_line.h"

#include <cstdio>
#include <cstring>

#include "device/graphics_device.h"
#include "edit/band.h"
#include "edit/controls.h"
#include "edit/editor_state.h"
#include "edit/small_font.h"
#include "level/level_files.h"
#include "level/tile_map.h"

namespace {

constexpr int32_t kLineCharacters = (kScreenWidth - 2 * kBandLeft) / ((kGlyphWidth + 1) * kBandTextScale);

// The bytes of the UTF-8 character at text, or 1 for a byte that starts
// none (each such byte is a character of its own).
int32_t CharacterBytes(const unsigned char* text) {
  unsigned char lead = text[0];
  int32_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                   : lead >= 0xE0 && lead <= 0xEF ? 3
                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                  : 1;
  if (length == 1) return 1;
  // The second byte's range shuts out overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (text[1] < low || text[1] > high) return 1;
  for (int32_t i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 1;
  }
  return length;
}

}  // namespace

void FitLevelName(const char* name, int32_t room, char* shown, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  int32_t characters = 0;
  for (size_t at = 0; bytes[at] != 0; at += CharacterBytes(bytes + at)) ++characters;
  // A name too long keeps its end: levels of one folder tend to share
  // their start ("castle-1.lvl", "castle-2.lvl").
  int32_t skip = 0;
  size_t out = 0;
  if (characters > room) {
    skip = characters - (room - 3);
    for (; out < 3 && out + 1 < size; ++out) shown[out] = '.';
  }
  for (size_t at = 0; bytes[at] != 0 && out + 1 < size; at += CharacterBytes(bytes + at)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    // One '?' for each letter the font lacks, however many bytes it takes.
    shown[out++] = bytes[at] >= 0x20 && bytes[at] < 0x7F ? static_cast<char>(bytes[at]) : '?';
  }
  if (size > 0) shown[out] = 0;
}

void DrawStatusLine() {
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (back == nullptr || back->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
  uint8_t* pixels = static_cast<uint8_t*>(desc.lpSurface);
  int32_t pitch = desc.lPitch;
  uint8_t colour = BandTextColour();

  char lines[kStatusLines][kLineCharacters + 1];
  constexpr char kLevelLabel[] = "Level ";
  constexpr int32_t kLabelLength = sizeof kLevelLabel - 1;
  std::memcpy(lines[0], kLevelLabel, kLabelLength);
  FitLevelName(levelSettings.levelFileName, kLineCharacters - kLabelLength, lines[0] + kLabelLength,
               sizeof lines[0] - kLabelLength);
  int32_t first = editorState.scrollColumn;
  std::snprintf(lines[1], sizeof lines[1], "Width %d   Columns %d to %d in view", levelSettings.width, first,
                first + kViewColumns - 1);
  char selected[16];
  std::snprintf(selected, sizeof selected, "%d", editorState.selectedTiles[0]);
  if (editorState.cursorX < kViewWidth && editorState.cursorY < kViewHeight) {
    int32_t column = first + (editorState.cursorX >> 5);
    int32_t row = editorState.scrollRow + (editorState.cursorY >> 5);
    std::snprintf(lines[2], sizeof lines[2], "Column %d row %d: tile %d   Selected %s", column, row,
                  tileMap.GetCell(column, row), selected);
  } else {
    std::snprintf(lines[2], sizeof lines[2], "Column - row -   Selected %s", selected);
  }
  WriteControlsReminder(lines[3], sizeof lines[3]);
  if (editorState.overviewShown) {
    // Under the overview, which shows the columns in view, the two lines
    // that matter most: the level with its width, and the cell under the
    // cursor.
    char width[24];
    const int32_t widthLength = std::snprintf(width, sizeof width, "   Width %d", levelSettings.width);
    std::memcpy(lines[0], kLevelLabel, kLabelLength);
    FitLevelName(levelSettings.levelFileName, kLineCharacters - kLabelLength - widthLength, lines[0] + kLabelLength,
                 sizeof lines[0] - kLabelLength - widthLength);
    std::strcat(lines[0], width);
    DrawBandLine(pixels, pitch, StatusLineTop(), lines[0], colour);
    DrawBandLine(pixels, pitch, StatusLineTop() + kBandLinePitch, lines[2], colour);
    static_assert(kOverviewStatusLines == 2, "two lines under the overview");
  } else {
    for (int32_t i = 0; i < kStatusLines; ++i) {
      DrawBandLine(pixels, pitch, StatusLineTop() + i * kBandLinePitch, lines[i], colour);
    }
  }
  back->Unlock(nullptr);
}
