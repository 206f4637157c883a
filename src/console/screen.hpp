// The display as the PC holds it: a grid of cells in one of two modes, the
// cursor and the current colour. The console changes it; front ends only
// read it and draw the cells marked as changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "console/cell_marks.hpp"

namespace talav {

inline constexpr int kColumns = 80;
inline constexpr int kMaxRows = 30;

// Mode 0 is 80x25 colour text; mode 12 is the 640x480 16-colour graphics
// mode, used as 80x30 cells of 8x16 pixels.
inline constexpr int kTextMode = 0;
inline constexpr int kGraphicsMode = 12;

// In mode 0, `attribute` is the PC text attribute: bits 0-3 foreground,
// bits 4-6 background, bit 7 blink. In mode 12 it is the cell's colour 0-15;
// glyph pixels take that colour and the rest of the cell colour 0.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

// One mark for each cell of the largest grid.
using ScreenMarks = CellMarks<kColumns * kMaxRows>;

struct Screen {
  int mode = kTextMode;
  int rows = 25;
  int cursorRow = 1;     // 1..rows
  int cursorColumn = 1;  // 1..80
  int colour = 7;        // the foreground colour of later prints
  std::array<Cell, kColumns * kMaxRows> cells{};
  // Cells changed since the front end last drew; a change of mode marks all.
  ScreenMarks changed;
  bool modeChanged = true;

  Cell& At(int row, int column) { return cells[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells[Index(row, column)]; }
  static constexpr int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
};

// Calls `visit` with the index of every cell marked in `marks` below
// `limit`, in order.
template <typename Visit>
void ForEachMarked(const ScreenMarks& marks, int limit, Visit&& visit) {
  marks.ForEach(static_cast<std::size_t>(limit), std::forward<Visit>(visit));
}

// The 16 PC colours as the VGA shows them, on the 0-63 scale of its colour
// registers: colours below 8 have 42 in each component they contain (brown
// is 42,21,0), colours from 8 on have 63 in those and 21 in the others.
struct Rgb {
  std::uint8_t red, green, blue;
};
Rgb PaletteColour63(int colour);
// The same colour on the 0-255 scale (42 -> AA, 21 -> 55, 63 -> FF).
Rgb PaletteColour(int colour);

}  // namespace talav
