// The VGA's picture of the cells: which of the 16 colours each pixel of
// the 640x480 graphics mode or the 720x400 text mode shows. Pure, so tests
// can check every pixel without a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "console/screen.hpp"
#include "frontends/window/psf_font.hpp"

namespace talav::window {

inline constexpr int kCellHeight = 16;

// Text mode cells are 9 pixels wide, graphics mode cells 8.
int CellWidth(int mode);

// Colour numbers 0-15, one per pixel, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> colours;

  std::uint8_t At(int x, int y) const { return colours[static_cast<std::size_t>(y * width + x)]; }
};

// An empty picture of the mode's size: 640x480 for mode 12, 720x400 for 0.
Picture BlankPicture(int mode);

// The text mode's blinking characters show for one half period and hide
// for the next, about 1.9 times a second as on the VGA.
inline constexpr std::chrono::milliseconds kBlinkHalfPeriod{263};
bool BlinkingShownAt(std::chrono::steady_clock::duration sinceStart);

// Whether the cell's look depends on the blink phase.
bool CellBlinks(int mode, const Cell& cell);

// Draws one cell (1-based row and column) of the screen into the picture,
// which must have the mode's size. `blinkingShown` is the blink phase.
void DrawCell(const Screen& screen, int row, int column, const Font& font, bool blinkingShown, Picture& picture);

// The whole screen in a picture of its mode's size.
Picture DrawScreen(const Screen& screen, const Font& font, bool blinkingShown);

}  // namespace talav::window
