// A text screen drawn for a UTF-8 terminal with 24-bit colour, so that a
// screen image can be looked at without starting the program.
#pragma once

#include <string>

#include "console/screen.hpp"

namespace talav::ansi_art {

// The screen's 25 rows as lines of glyphs, each cell in its colours from
// the PC palette; blinking cells ask the terminal to blink. Every line ends
// with the terminal's colours reset, so nothing bleeds past the picture.
std::string TerminalPicture(const Screen& screen);

}  // namespace talav::ansi_art
