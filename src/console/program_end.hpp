// How a run ends: EndProgram and the fatal stop unwind to the program's
// entry with this, so every front end can give its display back in one place.
#pragma once

#include <string>

namespace talav {

struct ProgramEnd {
  int status = 0;       // the process's exit status
  std::string message;  // the fatal stop's message line, empty otherwise
};

}  // namespace talav
