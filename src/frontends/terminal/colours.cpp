// The choice of colour depth and the colour numbers for each depth.
#include "frontends/terminal/colours.hpp"

#include <array>
#include <cstring>

namespace talav::terminal {
namespace {

constexpr int kDirectColours = 1 << 24;

// The levels of the 6x6x6 cube (colours 16-231) and of the grey ramp
// (232-255) as xterm defines them; themes leave these alone.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int Square(int v) { return v * v; }

int Distance(Rgb a, int r, int g, int b) { return Square(a.red - r) + Square(a.green - g) + Square(a.blue - b); }

}  // namespace

ColourDepth ChooseDepth(const TerminalAbilities& abilities) {
  if (abilities.colours >= kDirectColours) return ColourDepth::kDirect;
  if (abilities.canRedefine && abilities.colours >= kFirstRedefinedSlot + 16) return ColourDepth::kPalette;
  if (abilities.colours >= 256) return ColourDepth::k256;
  if (abilities.colours >= 16) return ColourDepth::k16;
  if (abilities.colours >= 8) return ColourDepth::k8;
  return ColourDepth::kNone;
}

int AnsiColour(int pcColour) {
  const int k = pcColour & 15;
  return (k & 8) | ((k & 1) << 2) | (k & 2) | ((k & 4) >> 2);
}

int Nearest256(Rgb colour) {
  int best = 16;
  int bestDistance = Distance(colour, 0, 0, 0);
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        const int d = Distance(colour, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
        if (d < bestDistance) {
          bestDistance = d;
          best = 16 + 36 * r + 6 * g + b;
        }
      }
    }
  }
  for (int n = 0; n < 24; ++n) {
    const int level = 8 + 10 * n;
    const int d = Distance(colour, level, level, level);
    if (d < bestDistance) {
      bestDistance = d;
      best = 232 + n;
    }
  }
  return best;
}

int DirectValue(Rgb colour, int paletteSlots) {
  const int value = (colour.red << 16) | (colour.green << 8) | colour.blue;
  if (value >= paletteSlots) return value;
  return value | (1 << 16);  // red 1 of 255: the same colour to the eye
}

int TerminalColour(const ColourPlan& plan, int pcColour) {
  const int k = pcColour & 15;
  switch (plan.depth) {
    case ColourDepth::kDirect: return DirectValue(PaletteColour(k), plan.directPaletteSlots);
    case ColourDepth::kPalette: return kFirstRedefinedSlot + k;
    case ColourDepth::k256: return Nearest256(PaletteColour(k));
    case ColourDepth::k16: return AnsiColour(k);
    case ColourDepth::k8:
    case ColourDepth::kNone: return AnsiColour(k) & 7;
  }
  return 0;
}

bool NeedsBold(const ColourPlan& plan, int pcColour) {
  return (plan.depth == ColourDepth::k8 || plan.depth == ColourDepth::kNone) && (pcColour & 8) != 0;
}

std::string DirectTerminalName(std::string_view term) {
  if (term.ends_with("-direct")) return std::string(term);
  for (std::string_view suffix : {"-256color", "-88color", "-16color", "-truecolor", "-24bit", "-color"}) {
    if (term.ends_with(suffix)) {
      term.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string(term) + "-direct";
}

bool SaysTrueColour(const char* colorterm) {
  return colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

int Scale1000(std::uint8_t component) { return (component * 1000 + 254) / 255; }

}  // namespace talav::terminal
