// The overview of the whole level (F2): its 12 rows in the band under the
// view (edit/band.h), each cell a pixel column or more in its tile's own
// colour, and a frame around the 19 columns in view. A level of up to 640
// columns gets 640 / width pixels a column (rounded down); a wider one is
// squeezed, each of the 640 pixel columns standing for the level columns it
// covers and showing, in each row, the first of them that is not empty, so
// that a lone tile in a long empty run still shows. A click on it scrolls
// there (edit/edit_controller.cpp). Nothing is allocated.
#pragma once

#include <cstdint>

// The pixel columns the overview takes from x 0: width x (640 / width) for a
// level of up to 640 columns, else all 640.
int32_t OverviewWidth(int32_t levelWidth);

// Whether screen point (x, y) lies on the overview, its frame's rows
// included, while it is shown.
bool OverOverview(int32_t x, int32_t y);

// The level column the overview shows at screen x (0 to 639): the first of
// the columns a squeezed pixel column stands for (so that x 1, the leftmost
// the cursor reaches, stands for the level's start too); past the
// overview's right end, the last column.
int32_t OverviewColumnAt(int32_t x, int32_t levelWidth);

// The first pixel column that shows level column column.
int32_t OverviewPixelOf(int32_t column, int32_t levelWidth);

// Draws the overview into the back buffer, when it is shown.
void DrawOverview();
