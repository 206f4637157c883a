// One SGR sequence per change of look.
#include "kit/ansi/sgr_colours.hpp"

#include <utility>

namespace talav::ansi {
namespace {

void AddParameter(std::string& parameters, const std::string& parameter) {
  if (parameter.empty()) return;
  if (!parameters.empty()) parameters += ';';
  parameters += parameter;
}

}  // namespace

int AnsiOrder(int pcColour) {
  const int k = pcColour & 7;
  return ((k & 1) << 2) | (k & 2) | ((k & 4) >> 2);
}

SgrPalette PcAnsiPalette() {
  SgrPalette palette;
  for (int k = 0; k < 16; ++k) {
    palette.foreground[k] = std::to_string(30 + AnsiOrder(k));
    palette.background[k] = std::to_string(40 + AnsiOrder(k));
  }
  palette.brightIsBold = true;
  return palette;
}

const std::string& SgrColours::Foreground(const Look& look) const {
  const int k = look.foreground & 15;
  return palette_.foreground[palette_.brightIsBold ? (k & 7) : k];
}

void SgrColours::Change(const std::optional<Look>& from, const Look& to, std::string& out) const {
  if (from && *from == to) return;
  std::string parameters;
  // Bold and blink are switched off only by a reset, which also resets
  // the colours.
  const bool reset = !from || (Bold(*from) && !Bold(to)) || (from->blink && !to.blink);
  if (reset) parameters = "0";
  if (Bold(to) && (reset || !Bold(*from))) AddParameter(parameters, "1");
  if (to.blink && (reset || !from->blink)) AddParameter(parameters, "5");
  if (reset || Foreground(*from) != Foreground(to)) AddParameter(parameters, Foreground(to));
  const std::string& background = palette_.background[to.background & 15];
  if (reset || palette_.background[from->background & 15] != background) AddParameter(parameters, background);
  if (parameters.empty()) return;
  out += "\x1b[";
  out += parameters;
  out += 'm';
}

}  // namespace talav::ansi
