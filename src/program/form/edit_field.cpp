// The field editor: always starts empty, takes up to 24 characters,
// Backspace, Esc to empty, Enter to store. Every accepted character but the
// space is announced by the comets.
#include "program/form/edit_field.hpp"

#include "program/animation/animate_keystroke.hpp"
#include "program/app/keys.hpp"
#include "program/form/form_screen.hpp"
#include "program/form/layout.hpp"

namespace talav {
namespace {

void Redraw(ProgramState& state, Console& console) {
  DrawForm(state, console);
  RedrawAnswers(state, console);
}

bool IsAcceptedCharacter(const KeyText& key, std::size_t length) {
  return length < static_cast<std::size_t>(layout::kMaxAnswer) && (key == " " || keys::FirstCode(key) > 32);
}

void AcceptCharacter(ProgramState& state, Console& console, const KeyText& key, std::size_t length) {
  state.previousText = state.editBuffer;
  state.editBuffer += key;
  state.typedChar = key;
  state.previousLength = static_cast<Number>(length);
  if (key != " ") AnimateKeystroke(state, console);
}

void ApplyKey(ProgramState& state, Console& console, const KeyText& key) {
  const std::size_t length = state.editBuffer.size();
  if (keys::FirstCode(key) == keys::kBackspace) {
    if (length > 0) state.editBuffer.resize(length - 1);
  } else if (keys::FirstCode(key) == keys::kEsc) {
    state.editBuffer.clear();
  } else if (IsAcceptedCharacter(key, length)) {
    AcceptCharacter(state, console, key, length);
  }
}

}  // namespace

void RedrawAnswers(ProgramState& state, Console& console) {
  console.SetColour(layout::colour::kDarkGrey);
  for (int n = 1; n <= layout::kFieldCount; ++n) {
    if (n == state.currentField) continue;
    console.MoveCursor(layout::RowOf(n), layout::kAnswerColumn);
    console.PrintText(ShownText(state, n, state.answers[n]));
  }
}

void EditField(ProgramState& state, Console& console) {
  state.editing = 1;
  state.editBuffer.clear();
  Redraw(state, console);
  for (;;) {
    const KeyText key = keys::WaitForKey(console);
    Redraw(state, console);
    if (keys::FirstCode(key) == keys::kEnter) break;
    ApplyKey(state, console, key);
    console.SetColour(layout::colour::kDarkGrey);
    console.MoveCursor(state.currentField + 10, layout::kAnswerColumn);
    console.PrintText(ShownText(state, state.currentField, state.editBuffer));
  }
  state.editing = 0;
  state.answers[state.currentField] = state.editBuffer;
}

}  // namespace talav
