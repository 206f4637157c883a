// door-ideal: the fewest bytes a door could send for a key script. The
// program runs on the console model; a frame is taken at every Pace and at
// every wait for a key, and only the cells that differ from what the
// caller already shows are priced, each reached by the cheapest cursor
// move (CUP, CUF, or rewriting the cells passed over) with one SGR per
// colour change. Prints one line per key: the key's number and the bytes
// of its frames, for CP437 and for UTF-8.
//
// usage: door-ideal SCRIPT   (in a directory with the screen images)
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/program_end.hpp"
#include "frontends/headless/key_script.hpp"
#include "program/app/program.hpp"

namespace {

using talav::Cell;
using talav::kColumns;
using talav::Screen;

struct Look {
  int foreground = 7;  // 0-15
  int background = 0;
  bool blink = false;
  bool blank = false;  // a space, 00, FF, or colour 0 in the graphics mode: only the background shows
};

Look LookOf(const Screen& screen, const Cell& cell) {
  Look look;
  const bool graphics = screen.mode == talav::kGraphicsMode;
  look.foreground = cell.attribute & 15;
  look.background = graphics ? 0 : (cell.attribute >> 4) & 7;
  look.blink = !graphics && (cell.attribute & 0x80) != 0;
  look.blank =
      cell.character == ' ' || cell.character == 0 || cell.character == 0xFF || (graphics && look.foreground == 0);
  return look;
}

int Digits(int n) { return n >= 10 ? 2 : 1; }

// The bytes of the cheapest SGR from `from` to `to`.
int SgrCost(const Look& from, const Look& to) {
  auto parameters = [](const std::vector<int>& lengths) {
    int bytes = 3;  // CSI ... m
    for (std::size_t i = 0; i < lengths.size(); ++i) bytes += lengths[i] + (i > 0 ? 1 : 0);
    return bytes;
  };
  // From a reset: 0, then bold, blink and any colour that is not the default.
  std::vector<int> reset = {1};
  if (to.foreground >= 8) reset.push_back(1);
  if (to.blink) reset.push_back(1);
  if ((to.foreground & 7) != 7) reset.push_back(2);
  if (to.background != 0) reset.push_back(2);
  std::vector<int> step;
  if ((from.foreground >= 8) != (to.foreground >= 8)) step.push_back(to.foreground >= 8 ? 1 : 2);
  if (from.blink != to.blink) step.push_back(to.blink ? 1 : 2);
  if ((from.foreground & 7) != (to.foreground & 7)) step.push_back(2);
  if (from.background != to.background) step.push_back(2);
  return std::min(parameters(reset), parameters(step));
}

bool Compatible(const Look& current, const Look& wanted) {
  if (wanted.blank) return current.background == wanted.background;
  return current.foreground == wanted.foreground && current.background == wanted.background &&
         current.blink == wanted.blink;
}

class IdealPricer {
 public:
  explicit IdealPricer(bool utf8) : utf8_(utf8) {}

  long Price(const Screen& now, bool whole) {
    long bytes = 0;
    if (whole) {
      bytes += 4;  // CSI 2 J
      shown_.cells.fill(Cell{' ', 0});
      shown_.mode = now.mode;
      look_ = Look{7, 0, false, false};
      bytes += 3;  // CSI 0 m, as the clear wants a known background
    }
    for (int row = 1; row <= now.rows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& cell = now.At(row, column);
        const Look wanted = LookOf(now, cell);
        const Look had = LookOf(shown_, shown_.At(row, column));
        const bool same = (wanted.blank && had.blank && wanted.background == had.background) ||
                          (!wanted.blank && shown_.At(row, column) == cell && shown_.mode == now.mode);
        if (same) continue;
        bytes += Move(now, row, column);
        if (!Compatible(look_, wanted)) {
          Look next = wanted;
          if (wanted.blank) next.foreground = look_.foreground, next.blink = look_.blink;
          bytes += SgrCost(look_, next);
          look_ = next;
        }
        bytes += GlyphBytes(cell, wanted);
        cursorRow_ = row;
        cursorColumn_ = std::min(column + 1, kColumns);
        atEnd_ = column == kColumns;
      }
    }
    shown_.cells = now.cells;
    shown_.mode = now.mode;
    return bytes;
  }

 private:
  int GlyphBytes(const Cell& cell, const Look& look) const {
    if (look.blank || !utf8_ || cell.character < 0x80) return 1;
    return static_cast<int>(talav::cp437::GlyphUtf8(cell.character).size());
  }

  int Move(const Screen& now, int row, int column) {
    if (row == cursorRow_ && column == cursorColumn_ && !atEnd_) return 0;
    int best = 3 + Digits(row) + (column > 1 ? 1 + Digits(column) : 0) + (row == 1 && column == 1 ? -1 : 0);
    if (row == cursorRow_ && column > cursorColumn_ && !atEnd_) {
      const int gap = column - cursorColumn_;
      best = std::min(best, 3 + (gap > 1 ? Digits(gap) : 0));
      bool rewritable = true;
      int rewrite = 0;
      for (int c = cursorColumn_; c < column && rewritable; ++c) {
        const Look passed = LookOf(now, now.At(row, c));
        rewritable = Compatible(look_, passed);
        rewrite += GlyphBytes(now.At(row, c), passed);
      }
      if (rewritable) best = std::min(best, rewrite);
    }
    return best;
  }

  bool utf8_;
  Screen shown_{};
  Look look_{};
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool atEnd_ = false;
};

// The program on the console model, priced frame by frame.
class PricingFrontEnd final : public talav::FrontEnd {
 public:
  explicit PricingFrontEnd(std::vector<talav::KeyText> keys) : keys_(std::move(keys)) {}

  void Show(const Screen& screen) override {
    latest_.mode = screen.mode;
    latest_.rows = screen.rows;
    latest_.cells = screen.cells;
    whole_ = whole_ || screen.modeChanged;
    dirty_ = true;
  }
  void Pace() override { Frame(); }
  void CollectKeys(talav::KeyQueue& queue) override {
    Frame();
    if (next_ > 0) std::cout << next_ << " " << cp437Bytes_ << " " << utf8Bytes_ << "\n";
    cp437Bytes_ = utf8Bytes_ = 0;
    if (next_ == keys_.size()) throw talav::ProgramEnd{0, {}};
    queue.push_back(keys_[next_++]);
  }
  void CollectKeysAfter(std::chrono::milliseconds, talav::KeyQueue&) override { Frame(); }
  bool Interactive() const override { return false; }

 private:
  void Frame() {
    if (!dirty_) return;
    cp437Bytes_ += cp437_.Price(latest_, whole_);
    utf8Bytes_ += utf8_.Price(latest_, whole_);
    whole_ = dirty_ = false;
  }

  std::vector<talav::KeyText> keys_;
  std::size_t next_ = 0;
  Screen latest_{};
  bool whole_ = true;
  bool dirty_ = false;
  IdealPricer cp437_{false};
  IdealPricer utf8_{true};
  long cp437Bytes_ = 0;
  long utf8Bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: door-ideal SCRIPT\n";
    return 2;
  }
  auto keys = talav::LoadKeyScript(argv[1]);
  if (!keys) {
    std::cerr << "door-ideal: " << keys.error().message << "\n";
    return 2;
  }
  PricingFrontEnd frontEnd(std::move(*keys));
  talav::Console console(frontEnd, {"."});
  talav::RunProgram(console);
  return 0;
}
