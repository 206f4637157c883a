// The door's line: the caller's bytes in and out, telnet or raw, its
// bound and its pacing. Keys are read only while the key queue has room
// and no faster than the InputAllowance; telnet commands are taken out
// and answered. Output for the caller's screen is escaped for telnet and
// goes after what waits.
//
// Pacing: every buffer between the door and the caller's glass (a modem
// bridge, sshd and its channel, a web gateway and the browser's socket, a
// BBS draining a pseudo-terminal) can fill with frames already stale, and
// only the caller's own terminal can tell when it has shown them. So a
// terminal that answered the start's cursor position requests (however
// late its first answer came) is paced by its answers: each frame ends with a request, and the next frame goes
// only once that answer is back (and the kernel's queue is short). On a
// line whose last answer came back within 2 ms, nothing is queueing: the
// frames go on without a request of their own until 1 KB has gone or a
// second has passed, so a fast line costs no answer a frame. A terminal
// that never answered, behind a telnet client that returns timing marks,
// is paced the same way by the client's marks: they tell that the client
// has dealt with the frame, if not that its terminal has shown it. Any
// other line is paced by the kernel alone: the next frame goes when the
// kernel has taken the last one.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "frontends/door/input_allowance.hpp"
#include "frontends/door/telnet.hpp"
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

class DoorLine {
 public:
  // Requests in flight before the next frame waits: one, so the caller
  // always gets the latest screen and never a queue.
  static constexpr int kRequestsInFlight = 1;
  // A line that answers this fast holds no queue of its own.
  static constexpr std::chrono::milliseconds kFastAnswer{2};
  // On such a line, a request at least every this many bytes or this long.
  static constexpr std::size_t kFastWindow = 1024;
  static constexpr std::chrono::seconds kLongestUnasked{1};

  DoorLine(Transport& transport, bool telnet, ClockReader now);

  // The telnet opening, on a telnet line.
  void Open();
  // Bytes for the caller's screen, after what waits; they never wait
  // themselves. `requested`: they end with a request for an answer (the
  // caller's, on a line paced by answers; on a line paced by timing
  // marks the line adds its own). Throws LineClosed.
  void Send(std::string bytes, bool requested = false);
  // The last bytes of the session, all sent as long as the caller takes them.
  void SendLast(std::string bytes);
  // Whether the next frame may go now.
  bool ReadyForMore() { return !AwaitingAnswer() && transport_.ReadyForMore(); }

  // From now on paced so; nothing is awaited of the pacing before.
  void PaceBy(Pacing pacing);
  Pacing pacing() const { return pacing_; }
  // Whether a frame of `bytes` bytes, about to go, is to carry a request.
  bool RequestDue(std::size_t bytes);
  // An answer (or a mark) came back: the caller has what went before.
  void Answered();
  // Since when an answer has been awaited (the last answer, or the
  // request sent when none was awaited), while one is.
  std::optional<Clock::time_point> AwaitedSince() const;
  // Sleeps until the caller sends, the line can take more, a signal comes
  // or `until` passes (or `keyDeadline`, the wait for the rest of a key
  // cut off, while the line may be read); appends the caller's data bytes
  // (telnet's commands taken out) to `data`, at most `keyRoom` of them.
  // Returns whether the line was read dry: while it is not read (the key
  // queue is full, or the allowance low), or a read stops at its bound,
  // more may wait, and a key cut off is not yet known to have ended.
  // Throws LineClosed.
  bool Read(std::optional<Clock::time_point> until, std::optional<Clock::time_point> keyDeadline, std::size_t keyRoom,
            bool frameWaiting, std::string& data);
  // A whole redraw of `bytes` bytes that the caller bought (a new size or
  // character set) is charged to the reading allowance.
  void ChargeRedraw(std::size_t bytes);
  // The telnet answers owed to the caller for what was read.
  void SendReplies();

  bool Telnet() const { return telnet_; }
  TelnetFilter& telnet() { return filter_; }
  Transport& transport() { return transport_; }
  const Transport& transport() const { return transport_; }

 private:
  std::string Escaped(std::string bytes) const;
  bool AwaitingAnswer() const { return pacing_ != Pacing::kKernel && awaited_ >= kRequestsInFlight; }
  void RequestSent();

  Transport& transport_;
  bool telnet_;
  ClockReader now_;
  TelnetFilter filter_;
  InputAllowance allowance_;
  Pacing pacing_ = Pacing::kKernel;
  int awaited_ = 0;  // requests not answered yet
  Clock::time_point awaitedSince_{};
  Clock::time_point askedAt_{};  // the last request
  bool fast_ = false;            // the last answer came within kFastAnswer
  std::size_t unasked_ = 0;      // bytes sent since the last request
};

}  // namespace talav::door
