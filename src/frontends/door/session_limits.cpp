// The idle limit and the time left, as deadlines on the steady clock.
#include "frontends/door/session_limits.hpp"

#include <algorithm>

namespace talav::door {

std::optional<std::chrono::seconds> TimeLimitOf(std::chrono::seconds timeLeft) {
  if (timeLeft <= std::chrono::seconds::zero() || timeLeft > kLongestTimeLeft) return std::nullopt;
  return timeLeft;
}

SessionLimits::SessionLimits(Clock::time_point start, std::chrono::seconds idleLimit,
                             std::optional<std::chrono::seconds> timeLeft)
    : idleLimit_(idleLimit), lastKey_(start) {
  if (const auto limit = timeLeft ? TimeLimitOf(*timeLeft) : std::nullopt) {
    timeEnd_ = start + *limit;
    timeLeft_ = *limit;
  }
}

// A minute ahead, or at once for a limit of a minute or less.
Clock::time_point SessionLimits::WarningTime(Clock::time_point end, std::chrono::seconds limit) const {
  return end - std::min<std::chrono::seconds>(kWarningAhead, limit);
}

void SessionLimits::KeyArrived(Clock::time_point now) {
  lastKey_ = now;
  idleWarned_ = false;
}

std::optional<LimitKind> SessionLimits::TakeWarning(Clock::time_point now) {
  if (timeEnd_ && !timeWarned_ && now >= WarningTime(*timeEnd_, timeLeft_)) {
    timeWarned_ = true;
    return LimitKind::kTimeUp;
  }
  if (!idleWarned_ && now >= WarningTime(IdleEnd(), idleLimit_)) {
    idleWarned_ = true;
    return LimitKind::kIdle;
  }
  return std::nullopt;
}

std::optional<LimitKind> SessionLimits::Over(Clock::time_point now) const {
  if (timeEnd_ && now >= *timeEnd_) return LimitKind::kTimeUp;
  if (now >= IdleEnd()) return LimitKind::kIdle;
  return std::nullopt;
}

Clock::time_point SessionLimits::NextDeadline() const {
  Clock::time_point next = idleWarned_ ? IdleEnd() : WarningTime(IdleEnd(), idleLimit_);
  if (timeEnd_) next = std::min(next, timeWarned_ ? *timeEnd_ : WarningTime(*timeEnd_, timeLeft_));
  return next;
}

}  // namespace talav::door
