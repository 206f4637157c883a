// Snapshots of the in-memory screen, for tests and scripts. In mode 12 a cell
// of colour 0 is blank whatever character it holds, so it shows as a space.
#include "frontends/headless/snapshot.hpp"

#include <cstdio>

#include "console/cp437.hpp"

namespace talav {

std::string FormatSnapshot(const Screen& screen) {
  std::string out = "Screen " + std::to_string(screen.mode) + " " + std::to_string(screen.rows) + " " +
                    std::to_string(screen.cursorRow) + " " + std::to_string(screen.cursorColumn) + " " +
                    std::to_string(screen.colour) + "\n";
  const bool graphics = screen.mode == kGraphicsMode;
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      out += graphics && cell.attribute == 0 ? std::string(" ") : cp437::GlyphUtf8(cell.character);
    }
    out += "\n";
  }
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", screen.At(row, column).attribute);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

}  // namespace talav
