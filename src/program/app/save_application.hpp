// Saving a complete application, or refusing an incomplete one, and the
// closing screen that waits for the space bar.
#pragma once

#include "console/console.hpp"
#include "program/app/program_state.hpp"

namespace talav {

// Programmers and artists: all six answers needed; header roleName.
void SaveApplication(ProgramState& state, Console& console);
// Distribution sites: the sixth answer (the password) may be empty.
void SaveSiteApplication(ProgramState& state, Console& console);

}  // namespace talav
