// The keystroke animation: four comets run from the screen's corners along
// rows 1 and 27, turn, and meet diagonally on the new character's cell.
#pragma once

#include "console/console.hpp"
#include "program/app/program_state.hpp"

namespace talav {

void AnimateKeystroke(ProgramState& state, Console& console);

}  // namespace talav
