// Signal handlers that set flags and do nothing else.
#include "console/terminal/terminal_signals.hpp"

#include <cstddef>
#include <iterator>

namespace talav::terminal {
namespace {

// Set by the handlers, read by the front end: the one place where state
// outside an object is needed, since a handler can reach nothing else.
volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t redraw = 0;

extern "C" void NoteSignal(int signal) {
  if (signal == SIGWINCH || signal == SIGCONT) {
    redraw = 1;
  } else if (endingSignal == 0) {
    endingSignal = signal;
  }
}

}  // namespace

SignalWatch::SignalWatch() {
  endingSignal = 0;
  redraw = 0;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for input returns at once when a signal comes.
  action.sa_flags = 0;
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : kWatched) sigaddset(&watched, signal);
  sigprocmask(SIG_BLOCK, &watched, &previousMask_);
  waitMask_ = previousMask_;
  for (int signal : kWatched) sigdelset(&waitMask_, signal);
  for (std::size_t i = 0; i < std::size(kWatched); ++i) {
    sigaction(kWatched[i], &action, &previous_[i]);
    // A signal that the caller ignores (a hang-up under nohup) stays ignored.
    const bool ends = kWatched[i] != SIGWINCH && kWatched[i] != SIGCONT;
    if (ends && previous_[i].sa_handler == SIG_IGN) sigaction(kWatched[i], &previous_[i], nullptr);
  }
}

SignalWatch::~SignalWatch() {
  // Signals held back since the last wait are noted now, by the handlers.
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  // A program ending on a signal keeps noting signals until it exits, so
  // that the second SIGHUP of a closing terminal cannot kill it before it
  // reports 128 + the first.
  if (endingSignal != 0) return;
  for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &previous_[i], nullptr);
}

int SignalWatch::EndingSignal() const { return endingSignal; }

void SignalWatch::EndAs(int signal) {
  if (endingSignal == 0) endingSignal = signal;
}

bool SignalWatch::TakeRedraw() {
  if (redraw == 0) return false;
  redraw = 0;
  return true;
}

}  // namespace talav::terminal
