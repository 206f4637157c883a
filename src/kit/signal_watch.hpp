// The signals a front end watches while it runs: those that end the run (a
// terminal closed or a BBS ending the door: SIGTERM, SIGHUP, ...), and
// those after which the screen is drawn again (a resize, a continue after
// a stop). Their handlers only note that the signal came; the front end
// acts on the note in its own time, outside any handler, so the terminal
// or the caller's line is given back by ordinary code. While the watch
// lives, these signals are blocked except inside the front end's wait,
// which unblocks them through WaitMask: a signal that comes while the
// program draws or writes is held back until the wait, and then ends it
// at once, never a half-done write. The handlers reach one set of notes,
// so one watch lives at a time.
#pragma once

#include <csignal>
#include <vector>

namespace talav {

struct SignalWatchSetup {
  std::vector<int> ending;  // the first of these to come ends the run
  std::vector<int> redraw;  // each of these asks for the screen again
  // An ending signal that the program's starter ignores (a hang-up under
  // nohup) stays ignored.
  bool keepIgnoredEnding = false;
  // A caller gone from a socket must not kill the program with SIGPIPE:
  // it is ignored, and the write's EPIPE read instead, for the rest of the
  // process (the last words, a log line, may go to a line that is gone).
  bool ignoreBrokenPipe = false;
};

class SignalWatch {
 public:
  // Installs the handlers and blocks the signals; all comes back as it was
  // on destruction, but the handlers of a run that a signal ended.
  explicit SignalWatch(SignalWatchSetup setup);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The first ending signal that arrived, or 0.
  int EndingSignal() const;
  // The run ends as if `signal` had come (a terminal found gone ends it as
  // a hang-up): the handlers stay, so the hang-up that follows cannot kill
  // the program before it reports 128 + the signal.
  void EndAs(int signal);
  // Whether a redraw signal came since the last call.
  bool TakeRedraw();
  // Lets the signals held back since the last wait reach their handlers
  // now, for a check between steps where there is no wait.
  void NoteHeld();
  // The signal mask for ppoll: the one before the watch, with the watched
  // signals unblocked.
  const sigset_t& WaitMask() const { return waitMask_; }

 private:
  void RestoreHandlers();

  SignalWatchSetup setup_;
  std::vector<int> watched_;                // the ending signals, then the redraw ones
  std::vector<struct sigaction> previous_;  // one for each of watched_
  sigset_t previousMask_{};
  sigset_t waitMask_{};
};

}  // namespace talav
