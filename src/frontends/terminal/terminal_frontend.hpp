// The front end that shows the program in the terminal it was started
// from, described by terminfo: the grid centred on the alternate screen, colours
// as close to the VGA's as the terminal allows, keys turned into PC key
// texts, and the terminal given back as it was however the run ends.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "console/result.hpp"
#include "kit/framed_frontend.hpp"

namespace talav::terminal {

// A signal that ends the run (SIGTERM, SIGHUP, SIGINT, SIGQUIT) or a
// hang-up ends it with ProgramEnd{128 + signal}; the terminal is restored
// when the front end is destroyed.
class TerminalFrontEnd : public FramedFrontEnd {
 public:
  using FramedFrontEnd::FramedFrontEnd;
  // The signal that ended the run (SIGHUP for a hang-up), or 0. The fatal
  // stop ends with its error even when a signal cuts its wait short; the
  // exit status still tells of the signal.
  virtual int EndingSignal() const = 0;
};

// Where the terminal is: the descriptors it is read from and written to,
// and the clock its frames and key deadlines are timed by. A person's run
// takes standard input and output and the steady clock; a test gives a
// pseudo-terminal and a clock of its own.
struct TerminalLine {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  FramedFrontEnd::ClockReader now = &Clock::now;
};

// Takes over the terminal on `line`. Fails, with its message, when it
// cannot (no UTF-8 locale, an unknown terminal type).
Result<std::unique_ptr<TerminalFrontEnd>> OpenTerminal(TerminalLine line = {});

}  // namespace talav::terminal
