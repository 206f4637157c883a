// The one place where the way a run ended becomes the process's exit
// status, for every front end: 0 for the program's own end, 128 plus the
// signal's number for a signal, and what a hang-up gives for a line or a
// terminal that is gone (also when no SIGHUP came, as with a socket).
#pragma once

#include <csignal>

namespace talav {

enum class StopCause {
  kProgram,   // the program ended by itself; its own status stands
  kSignal,    // a signal ended the run
  kLineLost,  // the terminal or the caller's line is gone
};

constexpr int ExitStatus(StopCause cause, int signal = 0) {
  switch (cause) {
    case StopCause::kSignal: return 128 + signal;
    case StopCause::kLineLost: return 128 + SIGHUP;
    case StopCause::kProgram: break;
  }
  return 0;
}

}  // namespace talav
