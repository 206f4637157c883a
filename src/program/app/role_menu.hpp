// The program's entry and its outermost loop: the title screen and the
// three-role menu.
#pragma once

#include <array>
#include <string_view>

#include "application/roles.hpp"
#include "console/console.hpp"
#include "program/app/program_state.hpp"

namespace talav {

// Clears the screen, shows the title and runs the menu until the program
// ends; EndProgram and the fatal stop leave by throwing ProgramEnd.
void StartProgram(ProgramState& state, Console& console);
void RoleMenu(ProgramState& state, Console& console);

// The six field labels of the role on menu row 21, 22 or 23.
RoleLabels LabelsOfRole(int menuRow);

}  // namespace talav
