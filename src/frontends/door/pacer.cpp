// The door's pacer: the pacing chosen, the answers counted, the requests
// placed, the kernel's queue asked only where it tells something, the
// stall, and the budget of a board's line that nothing answers on.
// docs/architecture.md, "Pacing a slow line", says why.
#include "frontends/door/pacer.hpp"

#include <algorithm>
#include <utility>

namespace talav::door {
namespace {

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a, Clock::time_point b) {
  return a ? std::min(*a, b) : b;
}

}  // namespace

const char* PacingDescribed(Pacing pacing) {
  switch (pacing) {
    case Pacing::kAnswers: return "paced by the terminal's answers";
    case Pacing::kTimingMarks: return "paced by the telnet client's timing marks";
    case Pacing::kKernel: break;
  }
  return "paced by the kernel (no answers)";
}

Pacer::Pacer(Transport& line, ClockReader now) : line_(line), now_(std::move(now)), heard_(now_()) {}

// The time since the last key earns kUnheardRate bytes a second, up to
// the whole budget, debt paid: a caller who comes back after a while gets
// the final picture and the animations again, a burst of keys next to
// nothing.
void Pacer::Heard() {
  const auto now = now_();
  const long quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - heard_).count();
  const long missing = kUnheardBudget - credit_;
  credit_ = quiet >= missing * 1000 / kUnheardRate ? kUnheardBudget : credit_ + quiet * kUnheardRate / 1000;
  heard_ = now;
  settled_ = false;  // what the program draws next answers the key
}

bool Pacer::Settled(bool settled) {
  const bool held = Withheld();
  settled_ = settled;
  return held && !Withheld();
}

bool Pacer::Withheld() const { return Budgeted() && credit_ <= (settled_ ? -kUnheardDebt : 0); }

void Pacer::Choose(bool terminalAnswers, bool clientReturnsMarks) {
  if (pacing_ == Pacing::kAnswers) return;
  if (terminalAnswers) {
    PaceBy(Pacing::kAnswers);
  } else {
    PaceBy(clientReturnsMarks ? Pacing::kTimingMarks : Pacing::kKernel);
  }
}

// From now on paced so; nothing is awaited of the pacing before.
void Pacer::PaceBy(Pacing pacing) {
  if (pacing == pacing_) return;
  pacing_ = pacing;
  awaited_ = 0;
  fast_ = false;
  unasked_ = 0;
}

// Past the start's probe, a terminal paced by its answers answers only
// the frames' requests.
bool Pacer::TakeCursorReport(bool probeAnswered) {
  if (pacing_ != Pacing::kAnswers || !probeAnswered) return false;
  Answered();
  return true;
}

void Pacer::TakeTimingMarks(int marks) {
  if (pacing_ != Pacing::kTimingMarks) return;
  for (int mark = 0; mark < marks; ++mark) Answered();
}

// Paced by answers or marks, the answer says more than the kernel's queue
// can: the queue is not asked. Paced by the kernel, the queue is all
// there is: a short one has room for the next frame.
bool Pacer::ReadyForMore() {
  if (Withheld() || line_.Pending() > 0) return false;
  if (pacing_ != Pacing::kKernel) return !AwaitingAnswer();
  return line_.QueueShort();
}

// On a line whose last answer came back within kFastAnswer nothing is
// queueing: frames go without a request until kFastWindow bytes have gone
// or kLongestUnasked has passed.
Request Pacer::RequestFor(std::size_t bytes) {
  if (pacing_ == Pacing::kKernel) return Request::kNone;
  unasked_ += bytes;
  const auto now = now_();
  if (fast_ && unasked_ < kFastWindow && now - askedAt_ < kLongestUnasked) return Request::kNone;
  RequestSent(now);
  return pacing_ == Pacing::kAnswers ? Request::kCursorReport : Request::kTimingMark;
}

void Pacer::RequestSent(Clock::time_point now) {
  askedAt_ = now;
  unasked_ = 0;
  sinceRequest_ = 0;
  if (awaited_++ == 0) awaitedSince_ = now;
}

void Pacer::Answered() {
  if (awaited_ == 0) return;  // an answer twice, or one nobody asked for
  --awaited_;
  const auto now = now_();
  awaitedSince_ = now;
  fast_ = awaited_ == 0 && now - askedAt_ <= kFastAnswer;
  Progressed(now);
  // Nothing went after the request: the caller has taken everything.
  if (awaited_ == 0 && sinceRequest_ == 0) backlog_ = false;
}

// The caller had everything until a backlog begins.
void Pacer::Sent(std::size_t bytes, bool requested) {
  if (bytes == 0) return;
  if (Budgeted()) credit_ -= static_cast<long>(bytes);
  sinceRequest_ = requested ? 0 : sinceRequest_ + bytes;
  if (backlog_) return;
  const auto now = now_();
  backlog_ = true;
  lastPending_ = 0;
  lastQueue_ = 0;
  lastProgress_ = now;
  nextLook_ = now + LookInterval();
}

void Pacer::Progressed(Clock::time_point now) { lastProgress_ = now; }

std::chrono::milliseconds Pacer::LookInterval() const {
  return std::min<std::chrono::milliseconds>(kLookEvery, stall_ / 4);
}

// What the caller's side holds of what was sent: the door's own buffer,
// and the kernel's queue where it can be read (in its own units: a local
// socket counts its buffers). Either less than at the last look, though
// more may have been sent since, is progress; both empty, the backlog is
// gone.
void Pacer::Measure(Clock::time_point now) {
  nextLook_ = now + LookInterval();
  const std::size_t pending = line_.Pending();
  const int queue = line_.KernelQueue().value_or(0);
  if (pending == 0 && queue <= 0) {
    backlog_ = false;
    Progressed(now);
    return;
  }
  if (pending < lastPending_ || queue < lastQueue_) Progressed(now);
  lastPending_ = pending;
  lastQueue_ = queue;
}

std::optional<Clock::time_point> Pacer::WakeAt(bool frameWaiting) const {
  frameWaiting = frameWaiting && !Withheld();  // a key or the program wakes the door for it
  std::optional<Clock::time_point> wake;
  if (AwaitingAnswer()) wake = awaitedSince_ + stall_;
  if (backlog_) wake = Earlier(wake, std::min(nextLook_, lastProgress_ + stall_));
  if (!frameWaiting || line_.Pending() > 0) return wake;  // what waits wakes the door once written
  if (pacing_ != Pacing::kKernel) {
    if (!AwaitingAnswer()) wake = now_();  // answered: the waiting frame goes at once
  } else if (!line_.WakesWhenShort()) {
    wake = Earlier(wake, now_() + kQueueRecheck);
  }
  return wake;
}

void Pacer::Look(Clock::time_point now) {
  if (AwaitingAnswer() && now >= awaitedSince_ + stall_) throw LineClosed{LineEnd::kStalled};
  if (!backlog_) return;
  if (now >= nextLook_ || now >= lastProgress_ + stall_) Measure(now);
  if (backlog_ && now >= lastProgress_ + stall_) throw LineClosed{LineEnd::kStalled};
}

std::optional<Clock::time_point> Pacer::AwaitedSince() const {
  if (pacing_ == Pacing::kKernel || awaited_ == 0) return std::nullopt;
  return awaitedSince_;
}

}  // namespace talav::door
