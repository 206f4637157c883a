// Drawing cells as the VGA did. Graphics mode: glyph pixels in the cell's
// colour, the rest black. Text mode: foreground and background from the
// attribute, a ninth column that continues the line-drawing characters so
// that their lines join, and bit 7 making the character blink.
#include "frontends/window/rasterise.hpp"

namespace talav::window {
namespace {

constexpr int kGraphicsCellWidth = 8;
constexpr int kTextCellWidth = 9;
constexpr std::uint8_t kBlinkBit = 0x80;

// The VGA repeats the eighth column only for C0-DF, the block of box and
// line-drawing characters; every other character gets background there.
bool RepeatsEighthColumn(std::uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

struct CellColours {
  std::uint8_t foreground;
  std::uint8_t background;
};

CellColours ColoursOf(int mode, const Cell& cell, bool blinkingShown) {
  if (mode == kGraphicsMode) return {static_cast<std::uint8_t>(cell.attribute & 15), 0};
  const auto background = static_cast<std::uint8_t>((cell.attribute >> 4) & 7);
  const bool hidden = (cell.attribute & kBlinkBit) != 0 && !blinkingShown;
  return {hidden ? background : static_cast<std::uint8_t>(cell.attribute & 15), background};
}

}  // namespace

int CellWidth(int mode) { return mode == kGraphicsMode ? kGraphicsCellWidth : kTextCellWidth; }

Picture BlankPicture(int mode) {
  const int rows = mode == kGraphicsMode ? 30 : 25;
  Picture picture;
  picture.width = kColumns * CellWidth(mode);
  picture.height = rows * kCellHeight;
  picture.colours.assign(static_cast<std::size_t>(picture.width * picture.height), 0);
  return picture;
}

bool BlinkingShownAt(std::chrono::steady_clock::duration sinceStart) {
  return (sinceStart / kBlinkHalfPeriod) % 2 == 0;
}

bool CellBlinks(int mode, const Cell& cell) {
  // A blinking character that is all background looks the same either way,
  // but telling that would need the glyph; redrawing it costs nothing.
  return mode == kTextMode && (cell.attribute & kBlinkBit) != 0;
}

void DrawCell(const Screen& screen, int row, int column, const Font& font, bool blinkingShown, Picture& picture) {
  const Cell& cell = screen.At(row, column);
  const CellColours colours = ColoursOf(screen.mode, cell, blinkingShown);
  const int width = CellWidth(screen.mode);
  const int left = (column - 1) * width;
  const int top = (row - 1) * kCellHeight;
  for (int y = 0; y < kCellHeight; ++y) {
    std::uint8_t* out = &picture.colours[static_cast<std::size_t>((top + y) * picture.width + left)];
    for (int x = 0; x < kGraphicsCellWidth; ++x) {
      out[x] = font.Pixel(cell.character, x, y) ? colours.foreground : colours.background;
    }
    if (width == kTextCellWidth) {
      const bool lit = RepeatsEighthColumn(cell.character) && font.Pixel(cell.character, 7, y);
      out[8] = lit ? colours.foreground : colours.background;
    }
  }
}

Picture DrawScreen(const Screen& screen, const Font& font, bool blinkingShown) {
  Picture picture = BlankPicture(screen.mode);
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) DrawCell(screen, row, column, font, blinkingShown, picture);
  }
  return picture;
}

}  // namespace talav::window
