// How the 16 PC colours reach a terminal. The best a terminal allows is
// chosen once: exact VGA values by direct colour or by redefining palette
// slots above 15 (the user's 0-15 stay as the theme has them), else the
// nearest colours of the fixed 256-colour palette, else the ANSI colours in
// the PC's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.hpp"

namespace talav::terminal {

enum class ColourDepth {
  kDirect,   // 24-bit values
  kPalette,  // slots 16-31 redefined to the VGA values
  k256,      // the nearest of the fixed colours 16-255
  k16,       // ANSI 0-15
  k8,        // ANSI 0-7, bold for the bright half
  kNone,     // no colours at all
};

// What the terminal's description says it can do.
struct TerminalAbilities {
  int colours = 0;           // 0 without colour; 1 << 24 or more is direct colour
  bool canRedefine = false;  // palette slots can be set
};

ColourDepth ChooseDepth(const TerminalAbilities& abilities);

struct ColourPlan {
  ColourDepth depth = ColourDepth::k8;
  // A direct-colour terminal takes values below this as palette slots,
  // not as red-green-blue values (8 for xterm-direct, 256 for *-direct256).
  int directPaletteSlots = 8;
};

// The terminal's number for PC colour 0-15, as a foreground or background.
// On an 8-colour terminal this is the ANSI colour of the dark half.
int TerminalColour(const ColourPlan& plan, int pcColour);

// The bright half of the foregrounds on an 8-colour terminal is shown bold.
bool NeedsBold(const ColourPlan& plan, int pcColour);

// The ANSI colour number of a PC colour: the PC counts blue 1, green 2,
// red 4; ANSI counts red 1, green 2, blue 4.
int AnsiColour(int pcColour);

// The nearest of the fixed colours 16-255 of the 256-colour palette.
int Nearest256(Rgb colour);

// The direct-colour value of an RGB colour, nudged by one step of red
// where the plain value would fall among the palette slots.
int DirectValue(Rgb colour, int paletteSlots);

// The direct-colour description of the same terminal, by the naming of the
// terminal database: "xterm-256color" -> "xterm-direct". Used when
// COLORTERM says the terminal takes 24-bit colour but TERM does not.
std::string DirectTerminalName(std::string_view term);

// True when COLORTERM says the terminal takes 24-bit colour.
bool SaysTrueColour(const char* colorterm);

// The palette slot that holds PC colour k when slots are redefined.
inline constexpr int kFirstRedefinedSlot = 16;

// A colour component 0-255 on the 0-1000 scale of the terminal's palette
// setting, rounded up so that the terminal's own rounding gives it back.
int Scale1000(std::uint8_t component);

}  // namespace talav::terminal
