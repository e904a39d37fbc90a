/*
 * Searches the palette for the band's text colour and draws lines in a colour passed in, so one
 * search can serve several lines.
 */
#include "edit/band.h"

#include "device/graphics_device.h"
#include "edit/small_font.h"

uint8_t BandTextColour() {
  const PALETTEENTRY* palette = DisplayPalette();
  const PALETTEENTRY& back = palette[kBackgroundIndex];
  int best = 0;
  int32_t bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    int32_t red = palette[i].peRed - back.peRed;
    int32_t green = palette[i].peGreen - back.peGreen;
    int32_t blue = palette[i].peBlue - back.peBlue;
    // Squared, so the sign of a difference drops out; at most 3 * 255 * 255 = 195075.
    int32_t distance = red * red + green * green + blue * blue;
    // On a tie the lowest index stays.
    if (distance > bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

void DrawBandLine(uint8_t* pixels, int32_t pitch, int32_t y, const char* text, uint8_t colour) {
  DrawText(pixels, pitch, kScreenWidth, kScreenHeight, kBandLeft, y, text, colour, kBandTextScale);
}
