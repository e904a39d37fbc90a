#include "device/tile_sheet.h"

#include "device/bitmap_loading.h"
#include "device/graphics_device.h"
#include "platform/kit_commands.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kPureRed = RGB(255, 0, 0);

// Which of the two was loaded last, for its way out.
bool lastWasSheet = true;

}  // namespace

std::string LoadTileSheet(const std::string& name) {
  lastWasSheet = true;
  graphicsDevice.displayPalette = LoadBitmapPalette(graphicsDevice.directDraw, name.c_str());
  if (*LastBitmapProblem()) return DescribeBitmapProblem(name) + ": tiles loading FAILED";
  // A palette that can't be made leaves the display's as it is.
  if (graphicsDevice.displayPalette) AttachPalette(graphicsDevice.displayPalette);
  graphicsDevice.tileSheets[0] = LoadBitmapSurface(name.c_str(), 640, 480, kPureRed);
  if (!graphicsDevice.tileSheets[0]) return DescribeBitmapProblem(name) + ": tiles loading FAILED";
  SetSourceColorKey(graphicsDevice.tileSheets[0], kPureRed);
  return "";
}

std::string LoadEditorImages(const std::string& name) {
  lastWasSheet = false;
  graphicsDevice.editorImages = LoadBitmapSurface(name.c_str(), 110, 32, kBlack);
  if (!graphicsDevice.editorImages) return DescribeBitmapProblem(name) + ": editor images loading FAILED";
  SetSourceColorKey(graphicsDevice.editorImages, kBlack);
  return "";
}

std::string DescribeBitmapWayOut(const std::string& name) {
  if (!LastBitmapRefusedItsBytes()) return "";
  if (!lastWasSheet) {
    return "save " + name + " from the drawing program as a BMP of 110 x 32 pixels (256 colours or 24 bits), or " +
           "copy the demo's";
  }
  // The command last, as it is typed: a path with blanks comes quoted.
  return "make " + name +
         " from the drawing (any PNG or BMP of up to 640 x 480 pixels, its transparency kept), or save it from the "
         "drawing program as a 256-colour BMP. To make it from the drawing, in the level folder: " +
         KitCommand(KitProgram::LevelTool) + " sheet DRAWING.png";
}
