// The form screen's own loop: every key, also one that changes nothing, is
// followed by a complete redraw of labels, boxes and answers.
#include "program/form/form_screen.hpp"

#include "program/app/keys.hpp"
#include "program/app/save_application.hpp"
#include "program/form/edit_field.hpp"
#include "program/form/layout.hpp"

namespace talav {
namespace {

void DrawAnswers(ProgramState& state, Console& console) {
  console.SetColour(layout::colour::kDarkGrey);
  for (int n = 1; n <= layout::kFieldCount; ++n) {
    console.MoveCursor(layout::RowOf(n), layout::kAnswerColumn);
    console.PrintText(ShownText(state, n, state.answers[n]));
  }
}

// Names the role and hands the answers, complete or not, to saving.
void LeaveForm(ProgramState& state, Console& console) {
  const Role* role = RoleOfCode(state.menuRow);
  if (role == nullptr) return;
  state.roleName = std::string(role->name);
  if (role->code == kDistributionSiteCode) {
    SaveSiteApplication(state, console);
  } else {
    SaveApplication(state, console);
  }
}

}  // namespace

void FormScreen(ProgramState& state, Console& console) {
  console.SetMode(kGraphicsMode);
  state.currentField = 1;
  for (;;) {
    DrawForm(state, console);
    DrawAnswers(state, console);
    const KeyText key = keys::WaitForKey(console);
    if (key == keys::kArrowUp) {
      --state.currentField;
      if (state.currentField < 1) state.currentField = layout::kFieldCount;
    } else if (key == keys::kArrowDown) {
      ++state.currentField;
      if (state.currentField > layout::kFieldCount) state.currentField = 1;
    } else if (keys::FirstCode(key) == keys::kEnter) {
      EditField(state, console);
    } else if (keys::FirstCode(key) == keys::kEsc) {
      LeaveForm(state, console);
      return;
    }
  }
}

}  // namespace talav
