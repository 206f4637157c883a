// A person's run of the program, shared by talav (the terminal) and
// talav-window: the console over the person's front end with a person's
// screen places, and what is left for them in the shell at the end.
#pragma once

#include <filesystem>

#include "application/save_settings.hpp"
#include "console/frontend.hpp"
#include "program/app/program.hpp"

namespace talav {

// Runs the program on the person's front end; screen images are looked for
// in the current directory, then in talavDirectory, then in the installed
// share directory beside it.
ProgramReport RunForPerson(FrontEnd& frontEnd, const SaveSettings& save, const std::filesystem::path& talavDirectory);

// Leaves the fatal stop's message and where the application was spooled
// where the shell shows them, once the display has been given back (the
// message is code page 437 text; the shell wants UTF-8), and answers the
// exit status.
int FinishForPerson(const ProgramReport& end);

}  // namespace talav
