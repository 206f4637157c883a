// The signals that end a terminal run (SIGTERM, SIGHUP, SIGINT, SIGQUIT) and
// the resize signal. Their handlers only note that the signal came; the
// front end acts on the note in its own time, outside any handler, so the
// terminal is given back by ordinary code.
#pragma once

#include <csignal>

namespace talav::terminal {

class SignalWatch {
 public:
  // Installs the handlers; the previous ones come back on destruction.
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The first ending signal that arrived, or 0.
  int EndingSignal() const;
  // Whether the terminal was resized since the last call.
  bool TakeResize();

 private:
  static constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH};
  struct sigaction previous_[sizeof kWatched / sizeof kWatched[0]]{};
};

}  // namespace talav::terminal
