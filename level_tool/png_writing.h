// PNG files written row by row, so that a picture never has to be held whole,
// and put in place the way a level is saved: a temporary file beside the
// target, flushed to disk, then renamed over it (over the end of its
// symbolic links, so a link stays a link).
#pragma once

#include <cstdint>
#include <string>

struct PngColour {
  uint8_t red, green, blue;
};

struct PngWriter;

// Starts a width x height PNG for `name`. With paletteSize from 1 to 256 it
// is a palette image, and each row gives one palette index a pixel; with 0
// it is an RGB image, and each row gives three bytes a pixel. rowsRepeat
// says that rows will come again as they are (a scaled picture). Null, and
// the reason in error, when it can't be started; a file already there that
// is neither empty nor a PNG is never replaced.
PngWriter* BeginPng(const std::string& name, uint32_t width, uint32_t height, const PngColour* palette, int paletteSize,
                    bool rowsRepeat, std::string& error);
// repeat: this row is the one given just before, again.
bool WritePngRow(PngWriter* writer, const uint8_t* row, bool repeat, std::string& error);
// Ends the image and puts it in place of `name`. Frees the writer, whatever
// the result; on failure the old file stays as it was.
bool FinishPng(PngWriter* writer, std::string& error);
// Drops an unfinished image and its temporary file.
void AbandonPng(PngWriter* writer);
