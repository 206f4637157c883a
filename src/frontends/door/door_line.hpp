// The door's line: the caller's bytes in and out, telnet or raw, its
// bound, and the pacer that says when the next frame may go and when the
// caller is gone. Keys are read only while the key queue has room and no
// faster than the InputAllowance; telnet commands are taken out and
// answered. Output for the caller's screen is escaped for telnet and goes
// after what waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "frontends/door/input_allowance.hpp"
#include "frontends/door/pacer.hpp"
#include "frontends/door/telnet.hpp"
#include "frontends/door/transport.hpp"
#include "kit/clock.hpp"

namespace talav::door {

class DoorLine {
 public:
  DoorLine(Transport& transport, bool telnet, ClockReader now);

  // The telnet opening, on a telnet line.
  void Open();
  // Bytes for the caller's screen, after what waits; they never wait
  // themselves. `request`: what they end with, as the pacer said (the
  // caller's cursor report is the view's to ask; the line adds a timing
  // mark's request itself). Throws LineClosed.
  void Send(std::string bytes, Request request = Request::kNone);
  // The last bytes of the session, all sent as long as the caller takes them.
  void SendLast(std::string bytes);

  // When the next frame may go, and which frames carry a request.
  Pacer& pacer() { return pacer_; }
  const Pacer& pacer() const { return pacer_; }
  // The pacing looked at again after a read: the marks the client
  // returned are counted, and a terminal that answers is paced by its
  // answers (`terminalAnswers`).
  void ChoosePacing(bool terminalAnswers);
  // Sleeps until the caller sends, the line can take more, a signal comes
  // or `until` passes (or `keyDeadline`, the wait for the rest of a key
  // cut off, while the line may be read); appends the caller's data bytes
  // (telnet's commands taken out) to `data`, at most `keyRoom` of them.
  // Returns whether the line was read dry: while it is not read (the key
  // queue is full, or the allowance low), or a read stops at its bound,
  // more may wait, and a key cut off is not yet known to have ended.
  // Throws LineClosed, stalled when the pacer finds the caller gone.
  // `now`: the clock as the caller just read it, for the allowance and the
  // pacer's look before the sleep.
  bool Read(std::optional<Clock::time_point> until, std::optional<Clock::time_point> keyDeadline, std::size_t keyRoom,
            bool frameWaiting, std::string& data) {
    return Read(until, keyDeadline, keyRoom, frameWaiting, data, now_());
  }
  bool Read(std::optional<Clock::time_point> until, std::optional<Clock::time_point> keyDeadline, std::size_t keyRoom,
            bool frameWaiting, std::string& data, Clock::time_point now);
  // Whether the last Read took any byte from the line (keys, answers or
  // telnet's commands): only then can the caller's side have told anything.
  bool Heard() const { return heard_; }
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
  void Offer(const std::string& bytes, bool requested);

  Transport& transport_;
  bool telnet_;
  ClockReader now_;
  TelnetFilter filter_;
  InputAllowance allowance_;
  Pacer pacer_;
  bool heard_ = false;
};

}  // namespace talav::door
