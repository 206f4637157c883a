// The title screen and the role menu: a red marker moved between rows 21-23
// with the arrows; Enter opens the form for the marked role, Esc ends.
#include "program/app/role_menu.hpp"

#include <array>
#include <string_view>

#include "program/app/keys.hpp"
#include "program/form/form_screen.hpp"

namespace talav {
namespace {

constexpr std::string_view kTitleImage = "TALAV.BSV";
constexpr int kFirstRoleRow = kFirstRoleCode;
constexpr int kLastRoleRow = kLastRoleCode;
constexpr int kMarkerColumn = 20;
constexpr int kMarkerColour = 4;
const std::string kMarker(1, '\xFE');

void DrawMarker(ProgramState& state, Console& console) {
  for (int row = kFirstRoleRow; row <= kLastRoleRow; ++row) {
    console.MoveCursor(row, kMarkerColumn);
    console.PrintText(" ");
  }
  console.SetColour(kMarkerColour);
  console.MoveCursor(state.menuRow, kMarkerColumn);
  console.PrintText(kMarker);
}

void SetRoleLabels(ProgramState& state) {
  const auto labels = LabelsOfRole(state.menuRow);
  for (std::size_t n = 1; n <= kQuestionCount; ++n) state.labels[n] = labels[n - 1];
}

// Moves the marker until a key other than arrow up or down arrives, and
// returns that key's first code.
int ChooseRole(ProgramState& state, Console& console) {
  for (;;) {
    DrawMarker(state, console);
    const KeyText key = keys::WaitForKey(console);
    if (key == keys::kArrowUp) {
      --state.menuRow;
      if (state.menuRow < kFirstRoleRow) state.menuRow = kLastRoleRow;
    } else if (key == keys::kArrowDown) {
      ++state.menuRow;
      if (state.menuRow > kLastRoleRow) state.menuRow = kFirstRoleRow;
    } else {
      return keys::FirstCode(key);
    }
  }
}

}  // namespace

RoleLabels LabelsOfRole(int menuRow) {
  const Role* role = RoleOfCode(menuRow);
  return role == nullptr ? RoleLabels{} : role->labels;
}

void StartProgram(ProgramState& state, Console& console) {
  console.ClearScreen();
  console.LoadScreenImage(kTitleImage);
  RoleMenu(state, console);
  console.EndProgram();
}

void RoleMenu(ProgramState& state, Console& console) {
  for (;;) {
    for (std::size_t n = 1; n <= kQuestionCount; ++n) state.answers[n].clear();
    // A hundred idle turns of a counter: a pause too short to see.
    for (float pause = 1; pause <= 100; pause += 1) {
    }
    console.SetMode(kTextMode);
    console.LoadScreenImage(kTitleImage);
    state.menuRow = kFirstRoleRow;
    const int code = ChooseRole(state, console);
    if (code == keys::kEnter) {
      console.ClearScreen();
      SetRoleLabels(state);
      FormScreen(state, console);
    } else if (code == keys::kEsc) {
      console.EndProgram();
    }
  }
}

}  // namespace talav
