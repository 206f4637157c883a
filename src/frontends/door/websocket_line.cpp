// Reading through the frame decoder, on the line's one clock.
#include "frontends/door/websocket_line.hpp"

#include <algorithm>
#include <utility>

#include "frontends/door/door_log.hpp"

namespace talav::door {

WebSocketLine::WebSocketLine(Transport& line, std::string early, ClockReader now)
    : line_(line), now_(std::move(now)), early_(std::move(early)), nextPing_(now_() + kPingInterval) {}

WebSocketLine::~WebSocketLine() {
  if (closed_) return;
  try {
    line_.Offer(WebSocketClose(websocket::kNormalClose));
  } catch (const LineClosed&) {
  }
}

void WebSocketLine::PingIfDue() {
  const auto now = now_();
  if (now < nextPing_) return;
  nextPing_ = now + kPingInterval;
  line_.Offer(WebSocketFrame(websocket::kPing, {}));
}

// The close sent (the answer to the caller's, or the fault's), the
// fault logged, and the line ends.
void WebSocketLine::End(std::uint16_t code, const std::string& problem) {
  closed_ = true;
  if (!problem.empty()) WriteDoorLog("talav door: a web caller's line ended: " + problem);
  try {
    line_.Offer(WebSocketClose(code));
  } catch (const LineClosed&) {
  }
  throw LineClosed{LineEnd::kCarrierLost};
}

void WebSocketLine::Unframe(const std::string& raw) {
  const std::size_t before = unread_.size();
  decoder_.Feed(raw, unread_);
  input_ += unread_.size() - before;
  if (const std::string pongs = decoder_.TakePongs(); !pongs.empty()) line_.Offer(pongs);
  if (decoder_.state() == WebSocketDecoder::State::kClosed) End(decoder_.closeCode(), {});
  if (decoder_.state() == WebSocketDecoder::State::kBad) End(decoder_.closeCode(), decoder_.problem());
  if (unread_.size() > kLongestUnread) {
    End(websocket::kPolicyViolation,
        "more than " + std::to_string(kLongestUnread) + " bytes sent ahead of what the door reads (a flood)");
  }
  if (input_ > kLongestSessionInput) {
    End(websocket::kPolicyViolation, "a session's input past " + std::to_string(kLongestSessionInput) + " bytes");
  }
}

// Input is always read: what comes is unframed into unread_, and handed
// on within `most` when the door reads. While bytes wait there for the
// door, the line is only looked at, never waited on, so a hang-up behind
// them ends the session at once.
void WebSocketLine::WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput,
                                bool wakeWhenShort, std::size_t most) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  if (!early_.empty()) Unframe(std::exchange(early_, {}));
  PingIfDue();
  until = until ? std::min(*until, nextPing_) : nextPing_;
  if (readInput && !unread_.empty()) until = now_();
  std::string raw;
  try {
    line_.WaitAndRead(until, raw, true, wakeWhenShort, kLongestRead);
  } catch (const LineClosed& closed) {
    if (closed.why != LineEnd::kSignal) closed_ = true;
    throw;
  }
  Unframe(raw);
  PingIfDue();
  if (!readInput) return;
  const std::size_t count = std::min(most, unread_.size());
  bytes.append(unread_, 0, count);
  unread_.erase(0, count);
}

void WebSocketLine::Offer(std::string_view bytes) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  if (!bytes.empty()) line_.Offer(WebSocketFrame(websocket::kBinary, bytes));
}

void WebSocketLine::Send(std::string_view bytes, std::chrono::milliseconds longestStall) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  line_.Send(WebSocketFrame(websocket::kBinary, bytes), longestStall);
}

}  // namespace talav::door
