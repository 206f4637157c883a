// How long a caller may stay: a caller who types nothing for the idle
// limit, or whose time on the board (from the drop file) runs out, is
// warned one minute ahead and then told goodbye. Pure bookkeeping on the
// clock's readings, so it is tested without waiting.
#pragma once

#include <chrono>
#include <optional>

#include "kit/clock.hpp"

namespace talav::door {

inline constexpr std::chrono::minutes kDefaultIdleLimit{5};
inline constexpr std::chrono::minutes kWarningAhead{1};
// The longest a door session lasts on any way in, whatever the caller
// does, unless talav is told otherwise: a drop file's time left counts
// only where it is less.
inline constexpr std::chrono::minutes kDefaultSessionLimit{30};
// No board gives a caller more than this in one call; a drop file that
// says more means no limit (boards write 9999 or 32767 minutes for a
// sysop), and a deadline that far off could not be kept on the clock.
inline constexpr std::chrono::hours kLongestTimeLeft{7 * 24};

// The time left as a limit: none for no time, or for more than any call.
std::optional<std::chrono::seconds> TimeLimitOf(std::chrono::seconds timeLeft);

enum class LimitKind { kIdle, kTimeUp };

class SessionLimits {
 public:
  SessionLimits(Clock::time_point start, std::chrono::seconds idleLimit, std::optional<std::chrono::seconds> timeLeft);

  void KeyArrived(Clock::time_point now);

  // The limit whose warning is due at `now` and has not been given yet;
  // taking it marks it given (a key clears the idle warning).
  std::optional<LimitKind> TakeWarning(Clock::time_point now);
  // The limit that has run out at `now`, if any.
  std::optional<LimitKind> Over(Clock::time_point now) const;
  // When the next warning or end is due.
  Clock::time_point NextDeadline() const;

 private:
  Clock::time_point IdleEnd() const { return lastKey_ + idleLimit_; }
  Clock::time_point WarningTime(Clock::time_point end, std::chrono::seconds limit) const;

  std::chrono::seconds idleLimit_;
  std::optional<Clock::time_point> timeEnd_;
  std::chrono::seconds timeLeft_{};
  Clock::time_point lastKey_;
  bool idleWarned_ = false;
  bool timeWarned_ = false;
};

}  // namespace talav::door
