// Running the whole program on a console, whichever front end shows it.
#pragma once

#include "app/save_settings.hpp"
#include "console/console.hpp"
#include "console/program_end.hpp"

namespace talav {

// Runs the program from its start until it ends; returns how it ended.
// `save` says where applications are filed besides "TÅLÅV.APP".
ProgramEnd RunProgram(Console& console, const SaveSettings& save = {});

}  // namespace talav
