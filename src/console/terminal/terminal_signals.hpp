// The signals that end a terminal run (SIGTERM, SIGHUP, SIGINT, SIGQUIT),
// and those after which the screen is drawn again: a resize (SIGWINCH), or
// a continue after a stop (SIGCONT), when the terminal may have been used
// by others meanwhile. Their handlers only note that the signal came; the
// front end acts on the note in its own time, outside any handler, so the
// terminal is given back by ordinary code. While the watch lives, these
// signals are blocked except inside the front end's wait for input, which
// unblocks them through WaitMask: a signal that comes while the program
// draws is held back until the wait, and then ends it at once.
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
  // The run ends as if `signal` had come (a terminal found gone ends it as
  // a hang-up): the handlers stay, so the hang-up that follows cannot kill
  // the program before it reports 128 + the signal.
  void EndAs(int signal);
  // Whether the terminal was resized, or the program continued after a
  // stop, since the last call.
  bool TakeRedraw();
  // The signal mask for ppoll: the one before the watch, with the watched
  // signals unblocked.
  const sigset_t& WaitMask() const { return waitMask_; }

 private:
  static constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT};
  struct sigaction previous_[sizeof kWatched / sizeof kWatched[0]]{};
  sigset_t previousMask_{};
  sigset_t waitMask_{};
};

}  // namespace talav::terminal
