// The program's entry: one state record for the whole run, and the one
// place where a run's end arrives.
#include "program/app/program.hpp"

#include "program/app/program_state.hpp"
#include "program/app/role_menu.hpp"

namespace talav {

ProgramReport RunProgram(Console& console, const SaveSettings& save) {
  ProgramState state;
  ProgramReport end;
  state.save = save;
  try {
    StartProgram(state, console);
  } catch (const ProgramEnd& thrown) {
    static_cast<ProgramEnd&>(end) = thrown;
  }
  end.applicationsSaved = state.applicationsSaved;
  end.applicationsRefused = state.applicationsRefused;
  end.applicationLost = state.applicationBeingSaved;
  end.applicationsOnlyInSpool = state.applicationsOnlyInSpool;
  end.applicationFileProblem = state.applicationFileProblem;
  end.spooledAs = state.spooledAs;
  return end;
}

}  // namespace talav
