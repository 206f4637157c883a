// The form repair. Nothing records what is on the screen: the tail cell's
// position alone says which fixed text of the form lay there. A tail never
// reaches left of column 35, and labels 1-4 end in four spaces in every
// role, so only the ends of labels 5 and 6 can lose visible characters.
#include "program/animation/repair_trail.hpp"

#include <array>

#include "application/roles.hpp"
#include "program/animation/comet_steps.hpp"
#include "program/form/edit_field.hpp"
#include "program/form/layout.hpp"

namespace talav {
namespace {

using namespace layout;

// The fields whose labels can lose visible characters to a tail: the last
// four columns of every other label are spaces, in every role.
constexpr std::array<int, 2> kLongLabels = {5, 6};
constexpr int kTailLeftmost = 35;  // a tail never reaches left of it
constexpr std::size_t kLabelEnd = kTailLeftmost - kLabelColumn;

constexpr bool OnlyTheLongLabelsReachTheTails() {
  for (const Role& role : kRoles) {
    for (int field = 1; field <= kFieldCount; ++field) {
      const bool isLong = field == kLongLabels[0] || field == kLongLabels[1];
      if (!isLong && role.labels[static_cast<std::size_t>(field - 1)].substr(kLabelEnd) != "    ") return false;
    }
  }
  return true;
}
static_assert(OnlyTheLongLabelsReachTheTails(), "a label outside kLongLabels shows a character a tail can erase");

void RepairCell(ProgramState& state, Console& console, int row) {
  const int column = state.repairColumn;
  if (column == kBoxColumn) {
    comets::Draw(console, row, kBoxColumn, colour::kRed, "[");
  } else if (column >= kAnswerColumn && column <= kLastSquareColumn) {
    comets::Draw(console, row, column, colour::kRed, std::string(1, kSquare));
    RedrawAnswers(state, console);
  } else if (column == kBoxEndColumn) {
    comets::Draw(console, row, kBoxEndColumn, colour::kRed, "]");
  } else if (column >= 11 && column <= 38) {
    RepairLabelEnds(state, console);
  }
}

void RepairLabelEnd(ProgramState& state, Console& console, int field) {
  const int labelColour = state.currentField == field ? colour::kBrightWhite : colour::kLightGrey;
  comets::Draw(console, RowOf(field), kTailLeftmost, labelColour, state.labels[field].substr(kLabelEnd));
}

}  // namespace

void RepairTrail(ProgramState& state, Console& console) {
  state.repairColumn = static_cast<Number>(state.cometCol[1] - 2);
  RepairUpperTail(state, console);
  state.repairColumn = static_cast<Number>(state.cometCol[2] + 2);
  RepairUpperTail(state, console);
  state.repairColumn = static_cast<Number>(state.cometCol[3] - 2);
  RepairLowerTail(state, console);
  state.repairColumn = static_cast<Number>(state.cometCol[4] + 2);
  RepairLowerTail(state, console);
}

// A tail two rows behind its comet's head, on the form's rows only.
void RepairUpperTail(ProgramState& state, Console& console) {
  if (state.cometRow[1] - 2 < RowOf(1)) return;
  RepairCell(state, console, state.cometRow[1] - 2);
}

void RepairLowerTail(ProgramState& state, Console& console) {
  if (state.cometRow[3] + 2 > RowOf(kFieldCount)) return;
  RepairCell(state, console, state.cometRow[3] + 2);
}

void RepairLabelEnds(ProgramState& state, Console& console) {
  for (const int field : kLongLabels) RepairLabelEnd(state, console, field);
}

}  // namespace talav
