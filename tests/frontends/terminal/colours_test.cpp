// The colours a terminal is given for the 16 PC colours, at every depth,
// and the choice of depth from what the terminal's description says.
#include "frontends/terminal/colours.hpp"

#include <gtest/gtest.h>

#include <array>

namespace talav::terminal {
namespace {

TEST(ColourDepth, TheBestTheTerminalAllowsIsChosen) {
  struct Case {
    TerminalAbilities abilities;
    ColourDepth depth;
  };
  const Case cases[] = {
      {{1 << 24, false}, ColourDepth::kDirect},
      {{1 << 24, true}, ColourDepth::kDirect},
      {{256, true}, ColourDepth::kPalette},
      {{88, true}, ColourDepth::kPalette},
      {{256, false}, ColourDepth::k256},
      {{88, false}, ColourDepth::k16},
      {{16, true}, ColourDepth::k16},  // redefining would take the user's 0-15
      {{8, true}, ColourDepth::k8},
      {{8, false}, ColourDepth::k8},
      {{0, false}, ColourDepth::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseDepth(c.abilities), c.depth)
        << c.abilities.colours << " colours, redefinable " << c.abilities.canRedefine;
  }
}

// Colour k of each table is PC colour k.
constexpr std::array<int, 16> kNearest256 = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
constexpr std::array<int, 16> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr std::array<int, 16> kDirect = {0x010000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

TEST(TerminalColour, EachDepthGivesItsColourForEveryPcColour) {
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE("PC colour " + std::to_string(k));
    EXPECT_EQ(TerminalColour({ColourDepth::kDirect, 8}, k), kDirect[k]);
    EXPECT_EQ(TerminalColour({ColourDepth::kPalette, 8}, k), 16 + k);
    EXPECT_EQ(TerminalColour({ColourDepth::k256, 8}, k), kNearest256[k]);
    EXPECT_EQ(TerminalColour({ColourDepth::k16, 8}, k), kAnsi[k]);
    EXPECT_EQ(TerminalColour({ColourDepth::k8, 8}, k), kAnsi[k] & 7);
    EXPECT_EQ(NeedsBold({ColourDepth::k8, 8}, k), k >= 8);
    EXPECT_FALSE(NeedsBold({ColourDepth::k16, 8}, k));
  }
}

TEST(TerminalColour, DirectValuesStayClearOfThePaletteSlots) {
  // *-direct256 descriptions take every value below 256 as a palette slot,
  // so pure blue (0xAA) must be nudged too.
  EXPECT_EQ(TerminalColour({ColourDepth::kDirect, 256}, 1), 0x0100AA);
  EXPECT_EQ(TerminalColour({ColourDepth::kDirect, 256}, 0), 0x010000);
  EXPECT_EQ(TerminalColour({ColourDepth::kDirect, 0}, 0), 0x000000);
  EXPECT_EQ(TerminalColour({ColourDepth::kDirect, 256}, 6), 0xAA5500);
}

TEST(TerminalColour, PaletteSettingsSurviveTheTerminalsRounding) {
  // xterm's initc turns the 0-1000 value back with v * 255 / 1000.
  for (int v = 0; v <= 255; ++v) EXPECT_EQ(Scale1000(static_cast<std::uint8_t>(v)) * 255 / 1000, v);
}

TEST(DirectTerminalName, TheDirectColourSiblingOfADescription) {
  EXPECT_EQ(DirectTerminalName("xterm-256color"), "xterm-direct");
  EXPECT_EQ(DirectTerminalName("tmux-256color"), "tmux-direct");
  EXPECT_EQ(DirectTerminalName("xterm"), "xterm-direct");
  EXPECT_EQ(DirectTerminalName("xterm-direct"), "xterm-direct");
  EXPECT_TRUE(SaysTrueColour("truecolor"));
  EXPECT_TRUE(SaysTrueColour("24bit"));
  EXPECT_FALSE(SaysTrueColour("yes"));
  EXPECT_FALSE(SaysTrueColour(nullptr));
}

}  // namespace
}  // namespace talav::terminal
