// A colour of the tile sheet as the command line gives it (sheet
// --background), apart from the making of the sheet, so that reading the
// command line needs none of the picture libraries.
#pragma once

#include <cstdint>
#include <string>

struct SheetColour {
  uint8_t red, green, blue;
  bool operator==(const SheetColour&) const = default;
};

// Reads a colour as a user gives it: "#RRGGBB", "RRGGBB" or "R,G,B" with
// each from 0 to 255. False when the text is none of these.
bool ReadSheetColour(const std::string& text, SheetColour& colour);
