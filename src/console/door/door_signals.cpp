// Signal handlers that set a flag and do nothing else.
#include "console/door/door_signals.hpp"

#include <cstddef>
#include <iterator>

namespace talav::door {
namespace {

// Set by the handlers, read by the session: a handler can reach nothing else.
volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t resized = 0;

extern "C" void NoteDoorSignal(int signal) {
  if (signal == SIGWINCH) {
    resized = 1;
  } else if (endingSignal == 0) {
    endingSignal = signal;
  }
}

}  // namespace

DoorSignals::DoorSignals() {
  endingSignal = 0;
  resized = 0;
  struct sigaction action {};
  action.sa_handler = NoteDoorSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    sigaction(kWatched[i], &action, &previous_[i]);
    sigaddset(&blocked, kWatched[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe_);
  sigprocmask(SIG_BLOCK, &blocked, &previousMask_);
  sleepMask_ = previousMask_;
  for (int signal : kWatched) sigdelset(&sleepMask_, signal);
}

DoorSignals::~DoorSignals() {
  // A session that ended on a signal keeps noting signals until the
  // process exits, so a second SIGTERM cannot kill it before it reports.
  if (endingSignal == 0) {
    for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &previous_[i], nullptr);
    sigaction(SIGPIPE, &previousPipe_, nullptr);
  }
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

int DoorSignals::EndingSignal() const { return endingSignal; }

bool DoorSignals::TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

}  // namespace talav::door
