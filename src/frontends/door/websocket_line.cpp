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

// A close answered, or the fault's close sent, and the line ends.
void WebSocketLine::Unframe(const std::string& raw, std::string& bytes) {
  decoder_.Feed(raw, bytes);
  if (const std::string pongs = decoder_.TakePongs(); !pongs.empty()) line_.Offer(pongs);
  if (decoder_.state() == WebSocketDecoder::State::kOpen) return;
  closed_ = true;
  if (decoder_.state() == WebSocketDecoder::State::kBad) {
    WriteDoorLog("talav door: a web caller's line ended: " + decoder_.problem());
  }
  try {
    line_.Offer(WebSocketClose(decoder_.closeCode()));
  } catch (const LineClosed&) {
  }
  throw LineClosed{LineEnd::kCarrierLost};
}

void WebSocketLine::WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput,
                                bool wakeWhenShort, std::size_t most) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  if (readInput && !early_.empty()) {
    Unframe(std::exchange(early_, {}), bytes);
    return;
  }
  PingIfDue();
  until = until ? std::min(*until, nextPing_) : nextPing_;
  std::string raw;
  try {
    line_.WaitAndRead(until, raw, readInput, wakeWhenShort, most);
  } catch (const LineClosed& closed) {
    if (closed.why != LineEnd::kSignal) closed_ = true;
    throw;
  }
  Unframe(raw, bytes);
  PingIfDue();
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
