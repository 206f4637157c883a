// The eight drawing routines of the comets: one edge step and one diagonal
// step for each comet, performed at the comet's new head position. Each
// draws the head in red, the cell behind it in dark grey, and erases the
// cell behind that; near the screen's edges the draws fall back as the
// comets' own tables say.
#pragma once

#include <string>

#include "console/console.hpp"

namespace talav::comets {

inline constexpr int kTopRow = 1;
inline constexpr int kBottomRow = 27;

// Draws `character` at (row, column) in `colour`; colour 0 erases the cell.
void Draw(Console& console, int row, int column, int colour, const std::string& character);

void EdgeStep1(Console& console, int column, const std::string& character);
void EdgeStep2(Console& console, int column, const std::string& character);
void EdgeStep3(Console& console, int column, const std::string& character);
void EdgeStep4(Console& console, int column, const std::string& character);

void DiagonalStep1(Console& console, int row, int column, const std::string& character);
void DiagonalStep2(Console& console, int row, int column, const std::string& character);
void DiagonalStep3(Console& console, int row, int column, const std::string& character);
void DiagonalStep4(Console& console, int row, int column, const std::string& character);

}  // namespace talav::comets
