// The form: six labelled boxes, one selected, the arrows to move, Enter to
// edit and Esc to hand the answers to saving.
#pragma once

#include <string>

#include "console/console.hpp"
#include "program/app/program_state.hpp"

namespace talav {

void FormScreen(ProgramState& state, Console& console);
// The six labels and boxes, in the colours of the selection and editing.
void DrawForm(ProgramState& state, Console& console);
// What the screen shows of a field's text: itself, or one "*" per
// character for the distribution site's password.
std::string ShownText(const ProgramState& state, int field, const std::string& text);

}  // namespace talav
