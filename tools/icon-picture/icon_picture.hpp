// The desktop icon as pixels: a rectangle of cells of a text screen, as the
// VGA drew it and a monitor showed it (the text mode's 720x400 stretched to
// 4:3), centred on a black square with a narrow margin and scaled to the
// icon's size.
#pragma once

#include "frontends/window/png_writer.hpp"
#include "frontends/window/rasterise.hpp"

namespace talav::icon {

// 1-based cells, both ends included.
struct CellRect {
  int top, left, bottom, right;
};

// Whether the rectangle lies inside the 80x25 text screen and holds a cell.
bool FitsTextScreen(const CellRect& cells);

// The cells of the text-mode picture (720x400) as a `size` x `size` square.
// Each icon pixel is the average colour of the picture over the part of
// the square it covers, black beside the cells where they are narrower or
// lower than the square; so a large icon shows the pixels sharp and a small
// one keeps their colours without flicker.
window::RgbImage IconOf(const window::Picture& textPicture, const CellRect& cells, int size);

}  // namespace talav::icon
