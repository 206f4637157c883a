// The door's line: reading within the allowance, telnet taken out,
// output escaped, and the pacer told of all of it.
#include "frontends/door/door_line.hpp"

#include <algorithm>
#include <utility>

namespace talav::door {

DoorLine::DoorLine(Transport& transport, bool telnet, ClockReader now)
    : transport_(transport), telnet_(telnet), now_(std::move(now)), allowance_(now_()), pacer_(transport, now_) {}

// The opening asks for two timing marks, which tell whether the client
// returns them for every request.
void DoorLine::Open() {
  if (telnet_) Offer(TelnetOpening() + filter_.TimingMarkRequest() + filter_.TimingMarkRequest(), false);
}

// A raw line's bytes go as they are, not copied.
std::string DoorLine::Escaped(std::string bytes) const {
  if (!telnet_) return bytes;
  return EscapedForTelnet(bytes);
}

void DoorLine::Send(std::string bytes, Request request) {
  std::string out = Escaped(std::move(bytes));
  if (request == Request::kTimingMark) out += filter_.TimingMarkRequest();
  Offer(out, request != Request::kNone);
}

void DoorLine::Offer(const std::string& bytes, bool requested) {
  if (bytes.empty()) return;
  pacer_.Sent(bytes.size(), requested);
  transport_.Offer(bytes);
}

void DoorLine::SendLast(std::string bytes) { transport_.Send(Escaped(std::move(bytes)), pacer_.LongestStall()); }

void DoorLine::ChoosePacing(bool terminalAnswers) {
  if (!telnet_) {
    pacer_.Choose(terminalAnswers, false);
    return;
  }
  pacer_.TakeTimingMarks(filter_.TakeTimingMarks());
  pacer_.Choose(terminalAnswers, filter_.ReturnsTimingMarks());
}

bool DoorLine::Read(std::optional<Clock::time_point> until, std::optional<Clock::time_point> keyDeadline,
                    std::size_t keyRoom, bool frameWaiting, std::string& data, Clock::time_point now) {
  // A full key queue is not read, nor more than the allowance: the
  // caller's own window closes, and a flood costs nothing.
  std::size_t allowed = allowance_.Room(now);
  // Run low, the allowance is left to earn a reading's worth first.
  const std::size_t want = std::min(keyRoom, static_cast<std::size_t>(InputAllowance::kSmallestRead));
  if (allowed < want) {
    allowed = 0;
    const auto when = allowance_.When(static_cast<long>(want));
    until = until ? std::min(*until, when) : when;
  }
  const std::size_t room = std::min(keyRoom, telnet_ ? allowed * InputAllowance::kCommandsPerKeyByte : allowed);
  // A key cut off in the middle waits for its rest only while the line is read.
  if (room > 0 && keyDeadline) until = until ? std::min(*until, *keyDeadline) : *keyDeadline;
  std::string bytes;
  pacer_.Look(now);
  if (const auto wake = pacer_.WakeAt(frameWaiting)) until = until ? std::min(*until, *wake) : *wake;
  const std::size_t most = std::min(room, Transport::kLongestRead);
  transport_.WaitAndRead(until, bytes, room > 0, pacer_.WakeWhenShort(frameWaiting), most);
  heard_ = !bytes.empty();
  const bool dry = room > 0 && bytes.size() < most;
  if (!telnet_) {
    allowance_.Took(bytes.size());
    data += bytes;
    return dry;
  }
  const std::size_t before = data.size();
  filter_.Feed(bytes, data);
  const std::size_t keyBytes = data.size() - before;
  allowance_.Took(keyBytes, bytes.size() - std::min(keyBytes, bytes.size()));
  return dry;
}

void DoorLine::ChargeRedraw(std::size_t bytes) { allowance_.Redrew(bytes); }

void DoorLine::SendReplies() {
  if (!telnet_) return;
  Offer(filter_.TakeReplies(), false);
}

}  // namespace talav::door
