// Signal handlers that set flags and do nothing else.
#include "kit/signal_watch.hpp"

#include <cstddef>
#include <utility>

namespace talav {
namespace {

// Set by the handlers, read by the front end: the one place where state
// outside an object is needed, since a handler can reach nothing else.
volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t redraw = 0;

extern "C" void NoteEndingSignal(int signal) {
  if (endingSignal == 0) endingSignal = signal;
}

extern "C" void NoteRedrawSignal(int) { redraw = 1; }

struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for input returns at once when a signal comes.
  action.sa_flags = 0;
  return action;
}

}  // namespace

SignalWatch::SignalWatch(SignalWatchSetup setup) : setup_(std::move(setup)) {
  endingSignal = 0;
  redraw = 0;
  watched_ = setup_.ending;
  watched_.insert(watched_.end(), setup_.redraw.begin(), setup_.redraw.end());
  previous_.resize(watched_.size());
  // Blocked before any handler is set, so a signal that comes meanwhile is
  // held for the first wait, or dropped with a handler put back to ignore.
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : watched_) sigaddset(&watched, signal);
  sigprocmask(SIG_BLOCK, &watched, &previousMask_);
  waitMask_ = previousMask_;
  for (int signal : watched_) sigdelset(&waitMask_, signal);
  const struct sigaction noteEnding = ActionOf(NoteEndingSignal);
  const struct sigaction noteRedraw = ActionOf(NoteRedrawSignal);
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    const bool ends = i < setup_.ending.size();
    sigaction(watched_[i], ends ? &noteEnding : &noteRedraw, &previous_[i]);
    if (ends && setup_.keepIgnoredEnding && previous_[i].sa_handler == SIG_IGN) {
      sigaction(watched_[i], &previous_[i], nullptr);
    }
  }
  if (setup_.ignoreBrokenPipe) {
    const struct sigaction ignore = ActionOf(SIG_IGN);
    sigaction(SIGPIPE, &ignore, nullptr);
  }
}

SignalWatch::~SignalWatch() {
  // Signals held back since the last wait are noted by the handlers first
  // (a held ending signal then keeps them).
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  // A run that a signal ended keeps noting signals until the process
  // exits, so that the second SIGHUP of a closing terminal or a BBS's
  // second SIGTERM cannot kill it before it reports 128 + the first.
  if (endingSignal == 0) RestoreHandlers();
}

void SignalWatch::RestoreHandlers() {
  for (std::size_t i = 0; i < watched_.size(); ++i) sigaction(watched_[i], &previous_[i], nullptr);
}

int SignalWatch::EndingSignal() const { return endingSignal; }

void SignalWatch::EndAs(int signal) {
  if (endingSignal == 0) endingSignal = signal;
}

void SignalWatch::NoteHeld() {
  sigset_t held;
  sigprocmask(SIG_SETMASK, &waitMask_, &held);
  sigprocmask(SIG_SETMASK, &held, nullptr);
}

bool SignalWatch::TakeRedraw() {
  if (redraw == 0) return false;
  redraw = 0;
  return true;
}

}  // namespace talav
