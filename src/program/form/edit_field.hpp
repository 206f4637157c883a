// The one-line field editor and the redraw of the other fields' answers.
#pragma once

#include "console/console.hpp"
#include "program/app/program_state.hpp"

namespace talav {

void EditField(ProgramState& state, Console& console);
// The answers of the five fields other than the current one, in dark grey.
void RedrawAnswers(ProgramState& state, Console& console);

}  // namespace talav
