// One SGR sequence per change of look, written in place.
#include "kit/ansi/sgr_colours.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace talav::ansi {
namespace {

// An SGR sequence as its parameters are written, a ';' between them;
// a sequence that got none is taken back out.
class SgrSequence {
 public:
  explicit SgrSequence(char* at) : start_(at), end_(at) {
    *end_++ = '\x1b';
    *end_++ = '[';
  }

  void Add(std::string_view parameter) {
    if (parameter.empty()) return;
    if (end_ != start_ + 2) *end_++ = ';';
    for (const char c : parameter) *end_++ = c;
  }

  char* Finish() {
    if (end_ == start_ + 2) return start_;
    *end_++ = 'm';
    return end_;
  }

 private:
  char* start_;
  char* end_;
};

// For each colour, the first colour whose parameters are the same, so
// that two colours are told apart by a number.
std::array<std::uint8_t, 16> SameAs(const std::array<std::string, 16>& parameters) {
  std::array<std::uint8_t, 16> first{};
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    std::size_t same = 0;
    while (parameters[same] != parameters[k]) ++same;
    first[k] = static_cast<std::uint8_t>(same);
  }
  return first;
}

// The longest parameters of the 16 colours.
std::size_t Longest(const std::array<std::string, 16>& parameters) {
  std::size_t longest = 0;
  for (const std::string& parameter : parameters) longest = std::max(longest, parameter.size());
  return longest;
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

SgrColours::SgrColours(SgrPalette palette)
    : palette_(std::move(palette)),
      sameForeground_(SameAs(palette_.foreground)),
      sameBackground_(SameAs(palette_.background)),
      // CSI, "0;1;5;", the colours with a ';' between them, and 'm'.
      maxLength_(2 + 6 + Longest(palette_.foreground) + 1 + Longest(palette_.background) + 1) {}

int SgrColours::ForegroundSlot(const Look& look) const {
  const int k = look.foreground & 15;
  return palette_.brightIsBold ? (k & 7) : k;
}

void SgrColours::Change(const std::optional<Look>& from, const Look& to, std::string& out) const {
  const std::size_t start = out.size();
  out.resize(start + maxLength_);
  out.resize(static_cast<std::size_t>(Write(from, to, out.data() + start) - out.data()));
}

char* SgrColours::Write(const std::optional<Look>& from, const Look& to, char* at) const {
  if (from && *from == to) return at;
  // Bold and blink are switched off only by a reset, which also resets
  // the colours.
  const bool reset = !from || (Bold(*from) && !Bold(to)) || (from->blink && !to.blink);
  const int foreground = ForegroundSlot(to);
  const int background = to.background & 15;
  SgrSequence sequence(at);
  if (reset) sequence.Add("0");
  if (Bold(to) && (reset || !Bold(*from))) sequence.Add("1");
  if (to.blink && (reset || !from->blink)) sequence.Add("5");
  if (reset || sameForeground_[ForegroundSlot(*from)] != sameForeground_[foreground]) {
    sequence.Add(palette_.foreground[foreground]);
  }
  if (reset || sameBackground_[from->background & 15] != sameBackground_[background]) {
    sequence.Add(palette_.background[background]);
  }
  return sequence.Finish();
}

}  // namespace talav::ansi
