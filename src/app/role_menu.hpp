// The program's entry and its outermost loop: the title screen and the
// three-role menu.
#pragma once

#include "app/program_state.hpp"
#include "console/console.hpp"

namespace talav {

// Clears the screen, shows the title and runs the menu until the program
// ends; EndProgram and the fatal stop leave by throwing ProgramEnd.
void StartProgram(ProgramState& state, Console& console);
void RoleMenu(ProgramState& state, Console& console);

}  // namespace talav
