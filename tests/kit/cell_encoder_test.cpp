// The cell-diff encoder: random screens and random successive frames come
// out of the tests' own ANSI interpreter as the same cells, in every
// charset, palette and placement; the cheapest moves and the SGR sequences
// of single frames as a table of exact bytes.
#include "kit/ansi/cell_encoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ansi_interpreter.hpp"
#include "console/cp437.hpp"
#include "kit/ansi/sgr_colours.hpp"

namespace talav::ansi {
namespace {

using testing::AnsiInterpreter;
using testing::FarCell;

constexpr const char* kErase = "\x1b[H\x1b[2J";

SgrPalette Palette256() {
  SgrPalette palette;
  for (int k = 0; k < 16; ++k) {
    palette.foreground[k] = "38;5;" + std::to_string(100 + k);
    palette.background[k] = "48;5;" + std::to_string(200 + k);
  }
  return palette;
}

SgrPalette PaletteDirect() {
  SgrPalette palette;
  for (int k = 0; k < 16; ++k) {
    palette.foreground[k] = "38:2::" + std::to_string(k) + ":1:2";
    palette.background[k] = "48:2::" + std::to_string(k) + ":3:4";
  }
  return palette;
}

class RandomFrames {
 public:
  RandomFrames(unsigned seed, Charset charset) : random_(seed), charset_(charset) {}

  Cell RandomCell(int mode) {
    std::uint8_t character;
    switch (Below(6)) {
      case 0: character = ' '; break;
      case 1: character = Below(2) == 0 ? 0x00 : 0xFF; break;
      case 2: character = static_cast<std::uint8_t>(0xB0 + Below(48)); break;  // box and block glyphs
      default: character = static_cast<std::uint8_t>('A' + Below(26)); break;
    }
    // The graphic forms of the control bytes, and the house.
    if (Below(20) == 0) character = Below(32) == 0 ? 0x7F : static_cast<std::uint8_t>(1 + Below(31));
    const int attribute = mode == kGraphicsMode ? Below(16) : Below(256);
    return Cell{character, static_cast<std::uint8_t>(attribute)};
  }

  // Mode switches, whole repaints, scattered changes, marks on unchanged
  // cells and runs along a row, as the program makes them.
  void Next(Screen& screen) {
    screen.changed.reset();
    screen.modeChanged = false;
    if (Below(12) == 0) {
      screen.mode = screen.mode == kGraphicsMode ? kTextMode : kGraphicsMode;
      screen.rows = screen.mode == kGraphicsMode ? 30 : 25;
      screen.modeChanged = true;
      screen.changed.set();
      // Mostly one colour, as after a switch, with some cells drawn on it.
      const Cell fill{' ', static_cast<std::uint8_t>(screen.mode == kGraphicsMode ? 0 : 7)};
      screen.cells.fill(fill);
      for (int n = Below(300); n > 0; --n) screen.cells[Below(screen.rows * kColumns)] = RandomCell(screen.mode);
      return;
    }
    const int changes = Below(4) == 0 ? Below(600) : Below(30);
    for (int n = 0; n < changes; ++n) {
      const int index = Below(screen.rows * kColumns);
      if (Below(5) != 0) screen.cells[index] = RandomCell(screen.mode);
      screen.changed.set(index);
    }
    if (Below(3) == 0) {
      const int row = Below(screen.rows);
      const int from = Below(kColumns);
      const Cell cell = RandomCell(screen.mode);
      for (int column = from; column < std::min(kColumns, from + Below(30)); ++column) {
        const int index = row * kColumns + column;
        screen.cells[index] = Below(3) == 0 ? RandomCell(screen.mode)
                                            : Cell{static_cast<std::uint8_t>('a' + column % 26), cell.attribute};
        screen.changed.set(index);
      }
    }
  }

 private:
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::mt19937 random_;
  Charset charset_;
};

struct RoundTripCase {
  const char* name;
  Charset charset;
  SgrPalette (*palette)();
  int top, left;
  bool erase;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, RandomSuccessiveFramesArriveCellForCell) {
  const RoundTripCase& c = GetParam();
  constexpr int kFarRows = 34;
  constexpr int kFarColumns = 84;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    EncoderSetup setup;
    setup.charset = c.charset;
    setup.palette = c.palette();
    setup.top = c.top;
    setup.left = c.left;
    if (c.erase) setup.eraseScreen = kErase;
    CellEncoder encoder(setup);
    AnsiInterpreter far(kFarRows, kFarColumns, c.charset, setup.palette);
    RandomFrames frames(seed, c.charset);
    Screen screen;
    screen.cells.fill(Cell{' ', 7});
    screen.changed.set();
    screen.modeChanged = true;
    for (int frame = 0; frame < 40; ++frame) {
      if (frame > 0) frames.Next(screen);
      if (frame == 25) {
        // Someone else used the terminal: forgotten, and drawn again whole.
        far.Scramble();
        encoder.Forget();
      }
      std::string bytes;
      encoder.Encode(screen, bytes);
      ASSERT_EQ(far.Feed(bytes), "") << "seed " << seed << ", frame " << frame;
      ASSERT_EQ(Difference(far, screen, c.top, c.left), "") << "seed " << seed << ", frame " << frame;
    }
    if (!c.erase) {
      // Nothing is ever drawn outside the grid.
      for (int column = 0; column < kFarColumns; ++column) EXPECT_EQ(far.At(kFarRows - 1, column).glyph, '%');
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CellEncoder, RoundTrip,
    ::testing::Values(RoundTripCase{"Cp437AnsiTopLeft", Charset::kCp437, PcAnsiPalette, 0, 0, true},
                      RoundTripCase{"Utf8AnsiCentred", Charset::kUtf8, PcAnsiPalette, 2, 2, true},
                      RoundTripCase{"Utf8256CentredNoErase", Charset::kUtf8, Palette256, 3, 4, false},
                      RoundTripCase{"Utf8DirectTopLeftNoErase", Charset::kUtf8, PaletteDirect, 0, 0, false},
                      RoundTripCase{"Cp437DirectOffset", Charset::kCp437, PaletteDirect, 1, 3, true}),
    [](const auto& test) { return std::string(test.param.name); });

// One frame's exact bytes, after frames that set up the far screen. Rows
// and columns from 1; the screen starts blank in the graphics mode (or
// the text mode), the ANSI palette, UTF-8, grid at the far top-left.
struct Drawn {
  int row, column;
  char character;
  int attribute;
};
struct MoveCase {
  const char* name;
  std::vector<std::vector<Drawn>> before;
  std::vector<Drawn> frame;
  std::string bytes;
  int mode = kGraphicsMode;
  int top = 0, left = 0;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class CheapestBytes : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CheapestBytes, OfOneFrame) {
  const MoveCase& c = GetParam();
  EncoderSetup setup;
  setup.palette = PcAnsiPalette();
  setup.eraseScreen = kErase;
  setup.top = c.top;
  setup.left = c.left;
  CellEncoder encoder(setup);
  Screen screen;
  screen.mode = c.mode;
  screen.rows = c.mode == kGraphicsMode ? 30 : 25;
  screen.cells.fill(Cell{' ', static_cast<std::uint8_t>(c.mode == kGraphicsMode ? 0 : 7)});
  screen.changed.set();
  screen.modeChanged = true;
  std::string ignored;
  encoder.Encode(screen, ignored);
  auto draw = [&](const std::vector<Drawn>& cells) {
    screen.changed.reset();
    screen.modeChanged = false;
    for (const Drawn& d : cells) {
      const int index = Screen::Index(d.row, d.column);
      screen.cells[index] = Cell{static_cast<std::uint8_t>(d.character), static_cast<std::uint8_t>(d.attribute)};
      screen.changed.set(index);
    }
    std::string bytes;
    encoder.Encode(screen, bytes);
    return bytes;
  };
  for (const auto& frame : c.before) draw(frame);
  EXPECT_EQ(draw(c.frame), c.bytes);
}

// Bright white 15 is bold and 37 in the ANSI palette; the look after the
// erase is light grey on black.
INSTANTIATE_TEST_SUITE_P(
    CellEncoder, CheapestBytes,
    ::testing::Values(
        MoveCase{"FirstCellByCupAndItsColour", {}, {{5, 10, 'A', 12}}, "\x1b[5;10H\x1b[1;31mA"},
        MoveCase{"TheNextCellNeedsNoMove", {{{5, 10, 'A', 15}}}, {{5, 11, 'B', 15}}, "B"},
        MoveCase{"AGapOfBlanksInTheLookIsWrittenAgain", {{{5, 10, 'A', 15}}}, {{5, 13, 'B', 15}}, "  B"},
        MoveCase{"AGapInAnotherLookIsSkipped",
                 {{{5, 12, 'x', 12}, {5, 13, 'y', 12}}, {{5, 10, 'A', 10}}},
                 {{5, 14, 'B', 10}},
                 "\x1b[3CB"},
        MoveCase{"ALongGapIsSkipped", {{{5, 10, 'A', 15}}}, {{5, 40, 'B', 15}}, "\x1b[29CB"},
        MoveCase{"TheNextRowsStartByCrLf", {{{5, 10, 'A', 15}}}, {{6, 1, 'B', 15}}, "\r\nB"},
        MoveCase{"TheRowsStartByCr", {{{5, 10, 'A', 15}}}, {{5, 1, 'B', 15}}, "\rB"},
        MoveCase{"BackwardsByCub", {{{5, 10, 'A', 15}}}, {{5, 8, 'B', 15}}, "\x1b[3DB"},
        MoveCase{"StraightDownByCud", {{{5, 10, 'A', 15}}}, {{9, 11, 'B', 15}}, "\x1b[4BB"},
        MoveCase{"StraightUpByCuu", {{{9, 10, 'A', 15}}}, {{5, 11, 'B', 15}}, "\x1b[4AB"},
        MoveCase{"FarAwayByCup", {{{5, 10, 'A', 15}}}, {{20, 40, 'B', 15}}, "\x1b[20;40HB"},
        MoveCase{"HomeByTheShortCup", {{{5, 10, 'A', 15}}}, {{1, 1, 'B', 15}}, "\x1b[HB"},
        MoveCase{"AfterTheLastColumnTheCursorIsNotTrusted", {{{5, 80, 'A', 15}}}, {{6, 1, 'B', 15}}, "\x1b[6HB"},
        MoveCase{"TheGridsPlaceCounts", {}, {{1, 1, 'B', 15}}, "\x1b[3;5H\x1b[1mB", kGraphicsMode, 2, 4},
        MoveCase{
            "CrThenCufPastTheMargin", {{{3, 20, 'A', 15}}}, {{4, 2, 'B', 15}}, "\r\n\x1b[5CB", kGraphicsMode, 12, 4},
        MoveCase{"AColourOnlyWhenItChanges",
                 {},
                 {{5, 10, 'A', 12}, {5, 11, 'B', 12}, {5, 12, 'C', 10}},
                 "\x1b[5;10H\x1b[1;31mAB\x1b[32mC"},
        MoveCase{"BoldOffNeedsAReset", {{{5, 10, 'A', 12}}}, {{5, 11, 'B', 4}}, "\x1b[0;31;40mB"},
        MoveCase{"ABlankSetsOnlyItsBackground", {{{3, 3, 'A', 0x0C}}}, {{3, 4, ' ', 0x1C}}, "\x1b[44m ", kTextMode},
        MoveCase{"BlinkOnAddsFive", {{{3, 3, 'A', 0x0C}}}, {{3, 4, 'B', 0x8C}}, "\x1b[5mB", kTextMode},
        MoveCase{"AGlyphInItsBackgroundIsABlank", {{{3, 3, 'A', 0x07}}}, {{3, 4, 'B', 0x11}}, "\x1b[44m ", kTextMode},
        MoveCase{"ColourZeroInGraphicsIsBlack", {{{5, 10, 'A', 15}}}, {{5, 10, 'A', 0}}, "\x1b[D "},
        MoveCase{"AMarkedCellThatIsRightSendsNothing", {{{5, 10, 'A', 15}}}, {{5, 10, 'A', 15}}, ""},
        MoveCase{"NullAndFfAreBlanks",
                 {{{5, 10, 'A', 15}, {5, 11, 'A', 15}}},
                 {{5, 10, '\0', 15}, {5, 11, '\xff', 15}},
                 "\x1b[2D  "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SgrColours, TheAnsiPaletteCountsColoursInAnsisOrder) {
  const SgrPalette palette = PcAnsiPalette();
  // PC blue 1, green 2, cyan 3, red 4, magenta 5, brown 6, light grey 7.
  const char* expected[] = {"30", "34", "32", "36", "31", "35", "33", "37"};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(palette.foreground[k], expected[k]) << k;
    EXPECT_EQ(palette.foreground[k + 8], expected[k]) << k + 8;
    EXPECT_EQ(palette.background[k], "4" + std::string(expected[k] + 1)) << k;
  }
  EXPECT_TRUE(palette.brightIsBold);
}

TEST(SgrColours, UnknownStateSendsTheWholeLook) {
  const SgrColours colours(PcAnsiPalette());
  std::string out;
  colours.Change(std::nullopt, Look{14, 1, true}, out);
  EXPECT_EQ(out, "\x1b[0;1;5;33;44m");
  out.clear();
  colours.Change(Look{14, 1, true}, Look{14, 1, true}, out);
  EXPECT_EQ(out, "");
  const SgrColours direct(PaletteDirect());
  direct.Change(Look{1, 0, false}, Look{9, 2, false}, out);
  EXPECT_EQ(out, "\x1b[38:2::9:1:2;48:2::2:3:4m");
}

// SyncTERM draws the glyphs of most C0 bytes, PuTTY set to CP437 of none:
// every caller is sent, for each, a look-alike that both draw.
TEST(CellEncoder, InCp437NoByteATerminalMayActOnGoesOut) {
  std::string out;
  for (int b = 0; b < 256; ++b) {
    out.clear();
    AppendGlyph(static_cast<std::uint8_t>(b), Charset::kCp437, out);
    ASSERT_EQ(out.size(), 1u) << b;
    const auto sent = static_cast<std::uint8_t>(out[0]);
    EXPECT_TRUE(sent >= 0x20 && sent != 0x7F) << b;
    if ((b >= 0x20 && b < 0x7F) || b >= 0x80) {
      EXPECT_EQ(sent, b);
    }
  }
  // The title's "↑↓ CHOOSE", and the other arrows and triangles.
  out.clear();
  for (const char c : std::string_view("\x18\x19 CHOOSE \x1b\x1a\x10\x11\x1e\x1f\x7f")) {
    AppendGlyph(static_cast<std::uint8_t>(c), Charset::kCp437, out);
  }
  EXPECT_EQ(out, "^v CHOOSE <>><^v\xef");
  out.clear();
  AppendGlyph(0x18, Charset::kUtf8, out);
  EXPECT_EQ(out, "\xe2\x86\x91");  // UTF-8 callers keep the arrow itself
}

}  // namespace
}  // namespace talav::ansi
