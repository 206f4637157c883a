// Running the whole program on a console, whichever front end shows it,
// and the program's own report of the run.
#pragma once

#include <string>

#include "application/save_settings.hpp"
#include "console/console.hpp"
#include "console/program_end.hpp"

namespace talav {

// How the run ended, and what became of its applications: for whatever
// reports a session (the door's log line).
struct ProgramReport : ProgramEnd {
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

// Runs the program from its start until it ends; returns how it ended.
// `save` says where applications are filed besides "TÅLÅV.APP".
ProgramReport RunProgram(Console& console, const SaveSettings& save = {});

}  // namespace talav
