// How a run ends: EndProgram and the fatal stop unwind to the program's
// entry with this, so every front end can give its display back in one place.
#pragma once

#include <string>

namespace talav {

struct ProgramEnd {
  int status = 0;           // the process's exit status
  std::string message;      // the fatal stop's message line, empty otherwise
  // Applications saved and refused during the run (see ProgramState).
  int applicationsSaved = 0;
  int applicationsRefused = 0;
  // The fatal stop came while a complete application was being written: it
  // was not saved, and the caller should be told so.
  bool applicationLost = false;
  // Of the saved ones, those filed in the spool only: "TÅLÅV.APP" could
  // not be written, for the reason given (a stop message).
  int applicationsOnlyInSpool = 0;
  std::string applicationFileProblem{};
  // The fatal stop came while "TÅLÅV.APP" was written after the spool had
  // the application: its spool file, which is whole.
  std::string spooledAs{};
};

}  // namespace talav
