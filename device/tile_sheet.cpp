/*
 * Loads the two images into graphicsDevice, which needs its DirectDraw object first, and turns a
 * failed load into message text. The tile sheet goes before the editor images, because its palette
 * is the one their colours are matched to.
 */
#include "device/tile_sheet.h"

#include "device/bitmap_loading.h"
#include "device/graphics_device.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kPureRed = RGB(255, 0, 0);

}  // namespace

std::string LoadTileSheet(const std::string& name) {
  graphicsDevice.displayPalette = LoadBitmapPalette(graphicsDevice.directDraw, name.c_str());
  // The text decides, not a null palette: when only CreatePalette fails, the text stays empty and
  // loading goes on.
  if (*LastBitmapProblem()) return DescribeBitmapProblem(name) + ": tiles loading FAILED";
  // A palette that can't be made leaves the display's as it is.
  if (graphicsDevice.displayPalette) AttachPalette(graphicsDevice.displayPalette);
  graphicsDevice.tileSheets[0] = LoadBitmapSurface(name.c_str(), 640, 480, kPureRed);
  if (!graphicsDevice.tileSheets[0]) return DescribeBitmapProblem(name) + ": tiles loading FAILED";
  // The same colour as was reserved in the load, so the key leaves out that colour alone.
  SetSourceColorKey(graphicsDevice.tileSheets[0], kPureRed);
  return "";
}

std::string LoadEditorImages(const std::string& name) {
  graphicsDevice.editorImages = LoadBitmapSurface(name.c_str(), 110, 32, kBlack);
  if (!graphicsDevice.editorImages) return DescribeBitmapProblem(name) + ": editor images loading FAILED";
  SetSourceColorKey(graphicsDevice.editorImages, kBlack);
  return "";
}
