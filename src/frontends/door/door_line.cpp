// The door's line: reading within the allowance, telnet taken out,
// output escaped.
#include "frontends/door/door_line.hpp"

#include <algorithm>
#include <utility>

namespace talav::door {

const char* PacingDescribed(Pacing pacing) {
  switch (pacing) {
    case Pacing::kAnswers: return "paced by the terminal's answers";
    case Pacing::kTimingMarks: return "paced by the telnet client's timing marks";
    case Pacing::kKernel: break;
  }
  return "paced by the kernel (no answers)";
}

DoorLine::DoorLine(Transport& transport, bool telnet, ClockReader now)
    : transport_(transport), telnet_(telnet), now_(std::move(now)), allowance_(now_()) {}

// The opening asks for two timing marks, which tell whether the client
// returns them for every request.
void DoorLine::Open() {
  if (telnet_) transport_.Offer(TelnetOpening() + filter_.TimingMarkRequest() + filter_.TimingMarkRequest());
}

std::string DoorLine::Escaped(std::string bytes) const { return telnet_ ? EscapedForTelnet(bytes) : bytes; }

void DoorLine::Send(std::string bytes, bool requested) {
  std::string out = Escaped(std::move(bytes));
  if (requested) {
    if (pacing_ == Pacing::kTimingMarks) out += filter_.TimingMarkRequest();
    RequestSent();
  }
  if (!out.empty()) transport_.Offer(out);
}

void DoorLine::SendLast(std::string bytes) { transport_.Send(Escaped(std::move(bytes))); }

bool DoorLine::Read(std::optional<Clock::time_point> until, std::optional<Clock::time_point> keyDeadline,
                    std::size_t keyRoom, bool frameWaiting, std::string& data) {
  // A full key queue is not read, nor more than the allowance: the
  // caller's own window closes, and a flood costs nothing.
  std::size_t allowed = allowance_.Room(now_());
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
  // While an answer is awaited, only the answer (or a key) brings the next frame.
  const std::size_t most = std::min(room, Transport::kLongestRead);
  transport_.WaitAndRead(until, bytes, room > 0, frameWaiting && !AwaitingAnswer(), most);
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

void DoorLine::PaceBy(Pacing pacing) {
  if (pacing == pacing_) return;
  pacing_ = pacing;
  awaited_ = 0;
  fast_ = false;
  unasked_ = 0;
}

bool DoorLine::RequestDue(std::size_t bytes) {
  if (pacing_ == Pacing::kKernel) return false;
  unasked_ += bytes;
  return !fast_ || unasked_ >= kFastWindow || now_() - askedAt_ >= kLongestUnasked;
}

void DoorLine::RequestSent() {
  askedAt_ = now_();
  unasked_ = 0;
  if (awaited_++ == 0) awaitedSince_ = askedAt_;
}

void DoorLine::Answered() {
  if (awaited_ == 0) return;  // an answer twice, or one nobody asked for
  --awaited_;
  awaitedSince_ = now_();
  fast_ = awaited_ == 0 && awaitedSince_ - askedAt_ <= kFastAnswer;
}

std::optional<Clock::time_point> DoorLine::AwaitedSince() const {
  if (pacing_ == Pacing::kKernel || awaited_ == 0) return std::nullopt;
  return awaitedSince_;
}

void DoorLine::ChargeRedraw(std::size_t bytes) { allowance_.Redrew(bytes); }

void DoorLine::SendReplies() {
  if (!telnet_) return;
  const std::string replies = filter_.TakeReplies();
  if (!replies.empty()) transport_.Offer(replies);
}

}  // namespace talav::door
