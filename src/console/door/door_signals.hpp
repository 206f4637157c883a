// The signals of a door session. A BBS ends a door with SIGTERM, a lost
// carrier comes as SIGHUP, a pseudo-terminal's size change as SIGWINCH; a
// caller gone from a socket must not kill the door with SIGPIPE, so that
// is ignored and the write's EPIPE read instead. The ending signals are
// blocked except while the door sleeps in ppoll, so they cut short exactly
// the waits and never a half-done write; their handlers only take note.
#pragma once

#include <csignal>

namespace talav::door {

class DoorSignals {
 public:
  // Installs the handlers and blocks the signals; all comes back as it was
  // on destruction.
  DoorSignals();
  ~DoorSignals();
  DoorSignals(const DoorSignals&) = delete;
  DoorSignals& operator=(const DoorSignals&) = delete;

  // The mask to sleep with in ppoll: the signals unblocked.
  const sigset_t* SleepMask() const { return &sleepMask_; }
  // The first ending signal that arrived (SIGTERM, SIGHUP, SIGINT), or 0.
  int EndingSignal() const;
  // Whether the pseudo-terminal's size changed since the last call.
  bool TakeResize();

 private:
  static constexpr int kWatched[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
  struct sigaction previous_[sizeof kWatched / sizeof kWatched[0]]{};
  struct sigaction previousPipe_ {};
  sigset_t previousMask_{};
  sigset_t sleepMask_{};
};

}  // namespace talav::door
