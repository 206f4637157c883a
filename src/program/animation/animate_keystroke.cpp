// The converging comets. The edge run brings each comet along row 1 or 27
// to the column exactly one diagonal away from the meeting cell; the
// diagonal run then brings all four onto it, the gates holding back the
// pair with the shorter way so that both pairs arrive together (for every
// field but 3). After every diagonal iteration the form is repaired where
// the tails erased it.
#include "program/animation/animate_keystroke.hpp"

#include <array>

#include "program/animation/comet_steps.hpp"
#include "program/animation/repair_trail.hpp"
#include "program/form/form_screen.hpp"
#include "program/form/layout.hpp"

namespace talav {
namespace {

using comets::kBottomRow;
using comets::kTopRow;
using layout::colour::kBlack;
using layout::colour::kDarkGrey;

struct Meeting {
  int field;   // f
  int length;  // L
  int row;     // R, the field's row
  int column;  // C, where the typed character lands
  std::string character;
  // The diagonal runs' lengths: from the top row down to R, and from the
  // bottom row up to it.
  int Down() const { return row - kTopRow; }
  int Up() const { return kBottomRow - row; }
};
static_assert(layout::RowOf(layout::kFieldCount) < kBottomRow, "the last field lies above the comets' bottom row");

Meeting MeetingOf(const ProgramState& state) {
  const int f = state.currentField;
  const int l = state.previousLength;
  return {f, l, layout::RowOf(f), layout::kAnswerColumn + l, ShownText(state, f, state.typedChar)};
}

int Sum(const std::array<int, 5>& flags) { return flags[1] + flags[2] + flags[3] + flags[4]; }

void EdgeRun(ProgramState& state, Console& console, const Meeting& m) {
  // Each comet stops one diagonal run from the meeting cell.
  const std::array<int, 5> target = {0, m.column - m.Down(), m.column + m.Down(), m.column - m.Up(), m.column + m.Up()};
  std::array<int, 5> done = {};
  state.cometCol[1] = 0;
  state.cometCol[2] = 81;
  state.cometCol[3] = 0;
  state.cometCol[4] = 81;
  auto advance = [&](int k, int step, void (*edgeStep)(Console&, int, const std::string&)) {
    if (state.cometCol[k] != target[k] && done[k] == 0) {
      state.cometCol[k] = static_cast<Number>(state.cometCol[k] + step);
      edgeStep(console, state.cometCol[k], m.character);
    } else {
      done[k] = 1;
    }
  };
  for (;;) {
    advance(1, +1, comets::EdgeStep1);
    advance(2, -1, comets::EdgeStep2);
    advance(3, +1, comets::EdgeStep3);
    advance(4, -1, comets::EdgeStep4);
    console.Pause();
    if (Sum(done) == 4) return;
  }
}

// Each comet's dark-grey trail cell and its head are erased, leaving rows
// 1 and 27 blank.
void ClearEdgeRows(ProgramState& state, Console& console, const Meeting& m) {
  using comets::Draw;
  const std::string& ch = m.character;
  Draw(console, kTopRow, state.cometCol[1], kDarkGrey, ch);
  Draw(console, kTopRow, state.cometCol[1] - 1, kBlack, ch);
  Draw(console, kTopRow, state.cometCol[1], kBlack, ch);
  Draw(console, kTopRow, state.cometCol[2], kDarkGrey, ch);
  Draw(console, kTopRow, state.cometCol[2] + 1, kBlack, ch);
  Draw(console, kTopRow, state.cometCol[2], kBlack, ch);
  Draw(console, kBottomRow, state.cometCol[3], kDarkGrey, ch);
  Draw(console, kBottomRow, state.cometCol[3] - 1, kBlack, ch);
  Draw(console, kBottomRow, state.cometCol[3], kBlack, ch);
  Draw(console, kBottomRow, state.cometCol[4], kDarkGrey, ch);
  Draw(console, kBottomRow, state.cometCol[4] + 1, kBlack, ch);
  Draw(console, kBottomRow, state.cometCol[4], kBlack, ch);
}

void DiagonalRun(ProgramState& state, Console& console, const Meeting& m) {
  const int f = m.field;
  const int c = m.column;
  std::array<int, 5> done = {};
  state.cometRow[1] = kTopRow;
  state.cometRow[2] = kTopRow;
  state.cometRow[3] = kBottomRow;
  state.cometRow[4] = kBottomRow;
  int upperGate = f <= 2 ? 0 : 1;
  int lowerGate = f >= 5 ? 0 : 1;
  auto advance = [&](int k, int gate, int rowStep, int columnStep,
                     void (*diagonalStep)(Console&, int, int, const std::string&)) {
    if (state.cometCol[k] != c && done[k] == 0 && gate == 1) {
      state.cometRow[k] = static_cast<Number>(state.cometRow[k] + rowStep);
      state.cometCol[k] = static_cast<Number>(state.cometCol[k] + columnStep);
      diagonalStep(console, state.cometRow[k], state.cometCol[k], m.character);
    } else if (gate == 1) {
      done[k] = 1;
    }
  };
  for (;;) {
    if (c - state.cometCol[3] <= m.Down()) upperGate = 1;
    if (c - state.cometCol[1] <= m.Up()) lowerGate = 1;
    advance(1, upperGate, +1, +1, comets::DiagonalStep1);
    advance(2, upperGate, +1, -1, comets::DiagonalStep2);
    advance(3, lowerGate, -1, +1, comets::DiagonalStep3);
    advance(4, lowerGate, -1, -1, comets::DiagonalStep4);
    const int arrived = Sum(done);
    RepairTrail(state, console);
    console.Pause();
    if (arrived == 4) return;
  }
}

// The comets stand on the meeting cell; shifting them makes the four cells
// diagonally next to it, still dark grey, their tail cells for the repair.
void Finish(ProgramState& state, Console& console, const Meeting& m) {
  auto shift = [&state](int k, int rows, int columns) {
    state.cometRow[k] = static_cast<Number>(state.cometRow[k] + rows);
    state.cometCol[k] = static_cast<Number>(state.cometCol[k] + columns);
  };
  shift(1, +1, +1);
  shift(2, -1, -1);
  shift(3, -1, +1);
  shift(4, +1, -1);
  using comets::Draw;
  Draw(console, state.cometRow[1] - 2, state.cometCol[1] - 2, kBlack, m.character);
  Draw(console, state.cometRow[2], state.cometCol[2] + 2, kBlack, m.character);
  Draw(console, state.cometRow[3] + 2, state.cometCol[3] - 2, kBlack, m.character);
  Draw(console, state.cometRow[4], state.cometCol[4] + 2, kBlack, m.character);
  RepairTrail(state, console);
}

}  // namespace

void AnimateKeystroke(ProgramState& state, Console& console) {
  const Meeting m = MeetingOf(state);
  comets::Draw(console, m.row, layout::kAnswerColumn, kDarkGrey, ShownText(state, m.field, state.previousText));
  EdgeRun(state, console, m);
  ClearEdgeRows(state, console, m);
  DiagonalRun(state, console, m);
  Finish(state, console, m);
}

}  // namespace talav
