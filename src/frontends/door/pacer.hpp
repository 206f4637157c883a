// The door's pacer: when the next frame may go to the caller, and when a
// caller who stopped reading is let go. It chooses the pacing (the
// terminal's answers, the telnet client's timing marks, or the kernel),
// says which answers and marks count, which frame ends with a request,
// when the kernel's queue is worth asking, when the line has stalled, and,
// on a board's line whose terminal never answers, how much may go beyond
// the caller's last key.
// Everything it knows comes from the line it is given and the session's
// one clock, so a test drives it with a fake line and a fake clock.
// Why it paces as it does: docs/architecture.md, "Pacing a slow line".
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "frontends/door/transport.hpp"
#include "kit/clock.hpp"

namespace talav::door {

enum class Pacing {
  kKernel,       // the next frame when the kernel has taken the last one
  kTimingMarks,  // the next frame when the telnet client has returned the last one's mark
  kAnswers,      // the next frame when the caller's terminal has answered for the last one
};
// "paced by the terminal's answers", for the log line.
const char* PacingDescribed(Pacing pacing);

// What a frame ends with, so that the caller's side tells when it is done.
enum class Request {
  kNone,
  kCursorReport,  // a cursor position request, for the terminal to answer
  kTimingMark,    // IAC DO TIMING-MARK, for the telnet client to return
};

class Pacer {
 public:
  // Requests in flight before the next frame waits: one, so the caller
  // always gets the latest screen and never a queue.
  static constexpr int kRequestsInFlight = 1;
  // A line that answers this fast holds no queue of its own ...
  static constexpr std::chrono::milliseconds kFastAnswer{2};
  // ... and is asked at least every this many bytes or this long.
  static constexpr std::size_t kFastWindow = 1024;
  static constexpr std::chrono::seconds kLongestUnasked{1};
  // The kernel's queue towards the caller that counts as short, so that a
  // new frame may follow: about one frame of the form.
  static constexpr int kShortQueue = 1024;
  // Paced by the kernel, with a frame waiting, where the kernel cannot
  // wake the door itself when its queue is short: the queue is read again
  // this often.
  static constexpr std::chrono::milliseconds kQueueRecheck{15};
  // While bytes may wait for the caller, the door looks this often (or four
  // times a stall, if that is shorter) whether the caller took any.
  static constexpr std::chrono::seconds kLookEvery{1};
  // On a line whose far side holds all it is given (a board's), paced by
  // the kernel, nothing tells whether the caller reads but the keys: at
  // most about a screen's worth goes beyond the last one ...
  static constexpr long kUnheardBudget = 4096;
  // ... earned back at an assumed line rate (about 9600 bit/s) over the
  // time between keys, so that a burst of keys earns next to nothing ...
  static constexpr long kUnheardRate = 1024;  // bytes a second
  // ... and once it is spent, an animation's frames wait while the
  // program draws; the final picture (the program waits for a key) goes
  // while the debt is within one budget more.
  static constexpr long kUnheardDebt = kUnheardBudget;

  Pacer(Transport& line, ClockReader now);

  // A caller whose side takes nothing of what was sent for this long, or
  // owes an answer this long, is gone (kLongestStall unless a test says).
  void SetLongestStall(std::chrono::milliseconds stall) { stall_ = stall; }
  std::chrono::milliseconds LongestStall() const { return stall_; }

  // The line's far side takes all it is given at once and holds what its
  // caller has not read, without limit (a board draining the door's line):
  // paced by the kernel, the budget above bounds what waits there.
  void FarSideHoldsAll() { holdsAll_ = true; }
  // A key from the caller: a sign of life, which earns the budget back.
  void Heard();
  // Whether the program has drawn all it will until a key comes (it waits
  // with no limit): the frame waiting is then the final picture. Returns
  // whether that lets a frame go that the budget held.
  bool Settled(bool settled);

  // Looked at after every read: paced by the terminal's answers once it
  // has answered (however late), else by the client's marks where it
  // returns them, else by the kernel. Answers, once chosen, stay.
  void Choose(bool terminalAnswers, bool clientReturnsMarks);
  Pacing pacing() const { return pacing_; }

  // A cursor report from the caller's terminal: whether it is the answer
  // to a frame's request (and taken as one), or for someone else (the
  // start's probe, a size).
  bool TakeCursorReport(bool probeAnswered);
  // Timing marks the client returned: answers while paced by them.
  void TakeTimingMarks(int marks);

  // Whether the next frame may go now.
  bool ReadyForMore();
  // What a frame of `bytes` bytes, about to go, ends with; a request is
  // counted as sent.
  Request RequestFor(std::size_t bytes);
  // `bytes` bytes, as they go on the line, are about to be offered to it;
  // `requested`: they end with a request.
  void Sent(std::size_t bytes, bool requested);

  // When a wait must end for the pacer's sake, and whether the kernel is
  // to wake it once its queue is short. `frameWaiting`: a frame waits to go.
  std::optional<Clock::time_point> WakeAt(bool frameWaiting) const;
  bool WakeWhenShort(bool frameWaiting) const { return frameWaiting && pacing_ == Pacing::kKernel && !Withheld(); }
  // Looks whether the caller took anything; throws LineClosed (stalled)
  // when it took nothing, or answered nothing, for the longest stall.
  // `now`: the clock as the caller of Look just read it.
  void Look() { Look(now_()); }
  void Look(Clock::time_point now);

  // Since when an answer has been awaited (the last answer, or the
  // request sent when none was awaited), while one is.
  std::optional<Clock::time_point> AwaitedSince() const;

 private:
  void PaceBy(Pacing pacing);
  bool AwaitingAnswer() const { return pacing_ != Pacing::kKernel && awaited_ >= kRequestsInFlight; }
  bool Budgeted() const { return holdsAll_ && pacing_ == Pacing::kKernel; }
  // The next frame waits for a key or the final picture, not for the line.
  bool Withheld() const;
  void RequestSent(Clock::time_point now);
  void Answered();
  void Progressed(Clock::time_point now);
  void Measure(Clock::time_point now);
  std::chrono::milliseconds LookInterval() const;

  Transport& line_;
  ClockReader now_;
  std::chrono::milliseconds stall_ = kLongestStall;
  Pacing pacing_ = Pacing::kKernel;
  // Answers and marks.
  int awaited_ = 0;  // requests not answered yet
  Clock::time_point awaitedSince_{};
  Clock::time_point askedAt_{};   // the last request
  bool fast_ = false;             // the last answer came within kFastAnswer
  std::size_t unasked_ = 0;       // frame bytes since the last request
  std::size_t sinceRequest_ = 0;  // any bytes sent after the last request
  // What the caller's side has not taken yet: the door's buffer and the
  // kernel's queue, as last measured.
  bool backlog_ = false;  // bytes sent may not all have been taken
  std::size_t lastPending_ = 0;
  int lastQueue_ = 0;
  Clock::time_point lastProgress_{};  // when the caller's side was last seen taking bytes
  Clock::time_point nextLook_{};
  // The budget, on a line whose far side holds all.
  bool holdsAll_ = false;
  long credit_ = kUnheardBudget;  // below 0: the debt
  Clock::time_point heard_{};     // the last key, or the start
  bool settled_ = false;
};

}  // namespace talav::door
