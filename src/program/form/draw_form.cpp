// Labels first, then boxes: each box covers whatever its row showed in
// columns 39-64, so every redraw starts from empty boxes.
#include "program/form/form_screen.hpp"
#include "program/form/layout.hpp"

namespace talav {

void DrawForm(ProgramState& state, Console& console) {
  using namespace layout;
  for (int n = 1; n <= kFieldCount; ++n) {
    console.SetColour(n == state.currentField ? colour::kBrightWhite : colour::kLightGrey);
    console.MoveCursor(RowOf(n), kLabelColumn);
    console.PrintText(state.labels[n]);
  }
  for (int n = 1; n <= kFieldCount; ++n) {
    const bool edited = n == state.currentField && state.editing == 1;
    console.SetColour(edited ? colour::kLightRed : colour::kRed);
    console.MoveCursor(RowOf(n), kBoxColumn);
    console.PrintText(kBox);
  }
}

}  // namespace talav
