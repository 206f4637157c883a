// Putting back the form where the comets' tails erased it: the "[", a square
// and the other answers, the "]", or the ends of labels 5 and 6.
#pragma once

#include "console/console.hpp"
#include "program/app/program_state.hpp"

namespace talav {

void RepairTrail(ProgramState& state, Console& console);
void RepairUpperTail(ProgramState& state, Console& console);
void RepairLowerTail(ProgramState& state, Console& console);
void RepairLabelEnds(ProgramState& state, Console& console);

}  // namespace talav
