// How the PC's colours and blinking are sent as ANSI SGR sequences: a
// table of parameters per PC colour, given by whoever knows the far side
// (16 ANSI colours with bold for the bright half on a BBS caller's
// terminal, 256-colour, direct-colour or palette numbers on a terminal
// described by terminfo). A change of look goes out as one SGR sequence
// with only the parameters that change, or a reset and the whole look
// when an attribute has to be switched off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace talav::ansi {

// What the colour sequences set for a cell: PC colours and the blink bit.
struct Look {
  int foreground = 7;  // 0-15
  int background = 0;  // 0-15 (the program uses 0-7)
  bool blink = false;
  bool operator==(const Look&) const = default;
};

struct SgrPalette {
  // The SGR parameters for each PC colour: "31", "38;5;203", "38:2::255:85:85".
  // Empty strings send no colour at all (a terminal without colours).
  std::array<std::string, 16> foreground;
  std::array<std::string, 16> background;
  // The bright foregrounds 8-15 are the dark ones 0-7 with bold (SGR 1).
  bool brightIsBold = false;
};

// The 16-colour palette of ANSI terminals and BBS callers: SGR 30-37 and
// 40-47 in ANSI's colour order (PC blue 1 is ANSI 4, SGR 34; PC red 4 is
// ANSI 1, SGR 31; PC brown 6 is SGR 33), bold for the bright half.
SgrPalette PcAnsiPalette();

// The ANSI colour number 0-7 of a PC colour's dark half: the PC counts
// blue 1, green 2, red 4; ANSI counts red 1, green 2, blue 4.
int AnsiOrder(int pcColour);

class SgrColours {
 public:
  explicit SgrColours(SgrPalette palette);

  // Appends the sequence that takes the far side from `from` (nullopt: not
  // known) to `to`; nothing when they are the same.
  void Change(const std::optional<Look>& from, const Look& to, std::string& out) const;
  // Writes that sequence at `at`, which has room for MaxLength() bytes,
  // and returns its end.
  char* Write(const std::optional<Look>& from, const Look& to, char* at) const;
  // The longest sequence this palette makes.
  std::size_t MaxLength() const { return maxLength_; }

 private:
  bool Bold(const Look& look) const { return palette_.brightIsBold && look.foreground >= 8; }
  // The palette's slot for a look's foreground.
  int ForegroundSlot(const Look& look) const;

  SgrPalette palette_;
  // Colours whose parameters are the same count as one: for each slot,
  // the first slot with its parameters.
  std::array<std::uint8_t, 16> sameForeground_;
  std::array<std::uint8_t, 16> sameBackground_;
  std::size_t maxLength_;
};

}  // namespace talav::ansi
