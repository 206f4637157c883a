// Running the whole program on a console, whichever front end shows it.
#pragma once

#include "console/console.hpp"
#include "console/program_end.hpp"

namespace talav {

// Runs the program from its start until it ends; returns how it ended.
ProgramEnd RunProgram(Console& console);

}  // namespace talav
