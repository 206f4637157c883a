// The comets' step routines. Comet 1 starts top left, 2 top right, 3 bottom
// left, 4 bottom right; their fall-backs at the screen's edges differ, and
// those differences are visible, so each routine keeps its own.
#include "program/animation/comet_steps.hpp"

#include "program/form/layout.hpp"

namespace talav::comets {
namespace {

using layout::colour::kBlack;
using layout::colour::kDarkGrey;
using layout::colour::kRed;

}  // namespace

void Draw(Console& console, int row, int column, int colour, const std::string& character) {
  console.SetColour(colour);
  console.MoveCursor(row, column);
  console.PrintText(character);
}

// At column 1 all three draws land on the head's own cell, leaving it blank.
void EdgeStep1(Console& console, int c, const std::string& ch) {
  Draw(console, kTopRow, c, kRed, ch);
  Draw(console, kTopRow, c >= 2 ? c - 1 : c, kDarkGrey, ch);
  Draw(console, kTopRow, c >= 3 ? c - 2 : c, kBlack, ch);
}

void EdgeStep2(Console& console, int c, const std::string& ch) {
  Draw(console, kTopRow, c, kRed, ch);
  if (c <= 79) Draw(console, kTopRow, c + 1, kDarkGrey, ch);
  if (c <= 78) Draw(console, kTopRow, c + 2, kBlack, ch);
}

void EdgeStep3(Console& console, int c, const std::string& ch) {
  Draw(console, kBottomRow, c, kRed, ch);
  if (c >= 2) Draw(console, kBottomRow, c - 1, kDarkGrey, ch);
  if (c >= 3) Draw(console, kBottomRow, c - 2, kBlack, ch);
}

void EdgeStep4(Console& console, int c, const std::string& ch) {
  Draw(console, kBottomRow, c, kRed, ch);
  if (c <= 79) Draw(console, kBottomRow, c + 1, kDarkGrey, ch);
  if (c <= 78) Draw(console, kBottomRow, c + 2, kBlack, ch);
}

void DiagonalStep1(Console& console, int r, int c, const std::string& ch) {
  Draw(console, r, c, kRed, ch);
  Draw(console, r - 1, c - 1, kDarkGrey, ch);
  if (r >= 4) {
    Draw(console, r - 2, c - 2, kBlack, ch);
  } else {
    Draw(console, r - 1, c - 1, kBlack, ch);
  }
}

void DiagonalStep2(Console& console, int r, int c, const std::string& ch) {
  Draw(console, r, c, kRed, ch);
  Draw(console, r - 1, c + 1, kDarkGrey, ch);
  if (r >= 4) {
    Draw(console, r - 2, c + 2, kBlack, ch);
  } else {
    Draw(console, r - 1, c + 1, kBlack, ch);
  }
}

void DiagonalStep3(Console& console, int r, int c, const std::string& ch) {
  Draw(console, r, c, kRed, ch);
  Draw(console, r + 1, c - 1, kDarkGrey, ch);
  if (r <= 24) {
    Draw(console, r + 2, c - 2, kBlack, ch);
  } else {
    Draw(console, r + 1, c - 1, kBlack, ch);
  }
}

// In its second step comet 4 erases (27, c + 1), a cell no comet drew, and
// keeps its trail cell until the third step erases it as the tail.
void DiagonalStep4(Console& console, int r, int c, const std::string& ch) {
  Draw(console, r, c, kRed, ch);
  Draw(console, r + 1, c + 1, kDarkGrey, ch);
  if (r <= 24) {
    Draw(console, r + 2, c + 2, kBlack, ch);
  } else {
    Draw(console, kBottomRow, c + 1, kBlack, ch);
  }
}

}  // namespace talav::comets
