// One SGR sequence per change of look, written straight into the frame.
#include "kit/ansi/sgr_colours.hpp"

#include <string_view>
#include <utility>

namespace talav::ansi {
namespace {

// An SGR sequence as its parameters are appended, a ';' between them; a
// sequence that got none is taken back out.
class SgrSequence {
 public:
  explicit SgrSequence(std::string& out) : out_(out), start_(out.size()) { out_ += "\x1b["; }

  void Add(std::string_view parameter) {
    if (parameter.empty()) return;
    if (out_.size() > start_ + 2) out_ += ';';
    out_ += parameter;
  }

  void Finish() {
    if (out_.size() == start_ + 2) {
      out_.resize(start_);
    } else {
      out_ += 'm';
    }
  }

 private:
  std::string& out_;
  std::size_t start_;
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
      sameBackground_(SameAs(palette_.background)) {}

int SgrColours::ForegroundSlot(const Look& look) const {
  const int k = look.foreground & 15;
  return palette_.brightIsBold ? (k & 7) : k;
}

void SgrColours::Change(const std::optional<Look>& from, const Look& to, std::string& out) const {
  if (from && *from == to) return;
  // Bold and blink are switched off only by a reset, which also resets
  // the colours.
  const bool reset = !from || (Bold(*from) && !Bold(to)) || (from->blink && !to.blink);
  const int foreground = ForegroundSlot(to);
  const int background = to.background & 15;
  SgrSequence sequence(out);
  if (reset) sequence.Add("0");
  if (Bold(to) && (reset || !Bold(*from))) sequence.Add("1");
  if (to.blink && (reset || !from->blink)) sequence.Add("5");
  if (reset || sameForeground_[ForegroundSlot(*from)] != sameForeground_[foreground]) {
    sequence.Add(palette_.foreground[foreground]);
  }
  if (reset || sameBackground_[from->background & 15] != sameBackground_[background]) {
    sequence.Add(palette_.background[background]);
  }
  sequence.Finish();
}

}  // namespace talav::ansi
