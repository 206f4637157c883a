// Where the PC's grid sits in a terminal of any size: centred, the rest
// black, or, when the terminal is too small, a short centred notice naming
// the size the grid needs.
#pragma once

#include <string>
#include <vector>

namespace talav::terminal {

// Terminal rows and columns count from 0.
struct GridPlace {
  bool fits = false;
  int top = 0;   // the terminal row of the grid's row 1
  int left = 0;  // the terminal column of the grid's column 1
};
GridPlace PlaceGrid(int terminalRows, int terminalColumns, int gridRows);

struct NoticeLine {
  int row = 0;
  int column = 0;
  std::wstring text;
};
// The notice for a grid of gridRows rows ("80×30" or "80×25"), centred in
// the terminal; as many of its lines as the terminal has rows for.
std::vector<NoticeLine> TooSmallNotice(int terminalRows, int terminalColumns, int gridRows);

}  // namespace talav::terminal
