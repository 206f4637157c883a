// The window front end as the talav executable sees it: open it, run the
// program on it. This header names nothing of SDL, so talav's main needs
// none of SDL's headers; the WindowFrontEnd class itself, with the setup
// that tests and tools choose, is in sdl_frontend.hpp.
#pragma once

#include <memory>
#include <string>

#include "console/frontend.hpp"
#include "console/result.hpp"

namespace talav::window {

// Opens the window with the console font. Fails, saying why (and for a
// missing font the package that brings it), when there is no display or no
// font. Closing the window ends the program with status 0: CollectKeys or
// Pace throws ProgramEnd{0, ""}.
Result<std::unique_ptr<talav::FrontEnd>> OpenWindow();

}  // namespace talav::window
