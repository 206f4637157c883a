// Drawing a text screen with 24-bit colour sequences and the glyphs of
// code page 437.
#include "ansi-art/terminal_picture.hpp"

#include <cstdint>

#include "console/cp437.hpp"

namespace talav::ansi_art {
namespace {

void AppendRgb(std::string& out, const char* layer, int colour) {
  const Rgb rgb = PaletteColour(colour);
  out += layer;
  out += ";2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" + std::to_string(rgb.blue);
}

// The sequence that sets a cell's attribute: foreground, background, blink.
std::string AttributeSequence(std::uint8_t attribute) {
  std::string out = "\x1b[0";
  if (attribute & 0x80) out += ";5";
  out += ";";
  AppendRgb(out, "38", attribute & 15);
  out += ";";
  AppendRgb(out, "48", (attribute >> 4) & 7);
  out += "m";
  return out;
}

}  // namespace

std::string TerminalPicture(const Screen& screen) {
  std::string out;
  for (int row = 1; row <= screen.rows; ++row) {
    int shown = -1;  // no colour set yet on this line
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (cell.attribute != shown) {
        out += AttributeSequence(cell.attribute);
        shown = cell.attribute;
      }
      out += cp437::GlyphUtf8(cell.character);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace talav::ansi_art
