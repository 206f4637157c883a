// The WebSocket as a door's transport: the connection lighttpd tunnels
// once the door has answered the upgrade, its frames taken off the
// caller's bytes and put round the door's. Everything the door sends
// goes as binary frames (the page's terminal reads bytes); a ping every
// kPingInterval keeps the line known to be alive through the engines'
// idle timeouts, and a ping's pong and a close's answer go out as the
// frames arrive. A close from the caller, or a frame the protocol
// forbids, ends the line (carrier lost) with a log line saying which.
//
// The line is read as soon as anything comes, whether the door wants keys
// or not, and the caller's bytes wait here for the door's reading
// allowance, kLongestUnread at most: a caller who sends more than that
// ahead of the door (a flood), or more than kLongestSessionInput in all,
// is cut off at once. Left in the engines'
// buffers instead, a flood would hold lighttpd's side of a caller who
// hung up until its write timeout.
#pragma once

#include <chrono>
#include <string>

#include "frontends/door/transport.hpp"
#include "frontends/door/websocket_frames.hpp"
#include "kit/clock.hpp"

namespace talav::door {

inline constexpr std::chrono::seconds kPingInterval{30};

class WebSocketLine final : public Transport {
 public:
  // As much as a message: a paste of the largest the door reads.
  static constexpr std::size_t kLongestUnread = WebSocketDecoder::kLongestMessage;
  // A whole session's input: a form filled in is a few KB, and the door
  // reads 1 KB a second.
  static constexpr std::size_t kLongestSessionInput = 256 * 1024;

  // `early`: bytes that came with the upgrade request, the first frames.
  WebSocketLine(Transport& line, std::string early, ClockReader now = &Clock::now);
  // Says goodbye with a close frame, where the line still takes one.
  ~WebSocketLine() override;
  WebSocketLine(const WebSocketLine&) = delete;
  WebSocketLine& operator=(const WebSocketLine&) = delete;

  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput, bool wakeWhenShort,
                   std::size_t most) override;
  void Offer(std::string_view bytes) override;
  std::size_t Pending() const override { return line_.Pending(); }
  std::optional<int> KernelQueue() const override { return line_.KernelQueue(); }
  bool QueueShort() override { return line_.QueueShort(); }
  bool WakesWhenShort() const override { return line_.WakesWhenShort(); }
  void Send(std::string_view bytes, std::chrono::milliseconds longestStall) override;
  std::optional<WindowSize> TerminalSize() const override { return std::nullopt; }
  bool TakeResize() override { return line_.TakeResize(); }
  int EndingSignal() const override { return line_.EndingSignal(); }

 private:
  void Unframe(const std::string& raw);
  [[noreturn]] void End(std::uint16_t code, const std::string& problem);
  void PingIfDue();

  Transport& line_;
  ClockReader now_;
  std::string early_;
  std::string unread_;     // the caller's bytes, unframed, that the door has not yet taken
  std::size_t input_ = 0;  // the caller's bytes, unframed, in all
  WebSocketDecoder decoder_;
  Clock::time_point nextPing_;
  bool closed_ = false;  // a close frame went, or the line is gone
};

}  // namespace talav::door
