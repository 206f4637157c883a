// A screen written as text: a header line with mode, rows, cursor and
// colour, the glyphs of every row, then every row's attributes in hex.
#pragma once

#include <string>

#include "console/screen.hpp"

namespace talav {

std::string FormatSnapshot(const Screen& screen);

}  // namespace talav
