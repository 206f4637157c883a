// The idle limit and the board's time: a warning a minute ahead, then the
// end; a key puts the idle limit back, never the board's time.
#include "console/door/session_limits.hpp"

#include <gtest/gtest.h>

namespace talav::door {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const Clock::time_point kStart{};

TEST(SessionLimits, IdleCallerIsWarnedAMinuteAheadThenEnded) {
  SessionLimits limits(kStart, minutes(5), std::nullopt);
  EXPECT_EQ(limits.NextDeadline(), kStart + minutes(4));
  EXPECT_FALSE(limits.TakeWarning(kStart + minutes(4) - seconds(1)).has_value());
  EXPECT_EQ(limits.TakeWarning(kStart + minutes(4)), LimitKind::kIdle);
  EXPECT_FALSE(limits.TakeWarning(kStart + minutes(4)).has_value());  // once
  EXPECT_EQ(limits.NextDeadline(), kStart + minutes(5));
  EXPECT_FALSE(limits.Over(kStart + minutes(5) - seconds(1)).has_value());
  EXPECT_EQ(limits.Over(kStart + minutes(5)), LimitKind::kIdle);
}

TEST(SessionLimits, AKeyPutsTheIdleLimitBackAndAllowsANewWarning) {
  SessionLimits limits(kStart, minutes(5), std::nullopt);
  EXPECT_EQ(limits.TakeWarning(kStart + minutes(4)), LimitKind::kIdle);
  limits.KeyArrived(kStart + minutes(4) + seconds(30));
  EXPECT_FALSE(limits.Over(kStart + minutes(6)).has_value());
  EXPECT_EQ(limits.NextDeadline(), kStart + minutes(8) + seconds(30));
  EXPECT_EQ(limits.TakeWarning(kStart + minutes(8) + seconds(30)), LimitKind::kIdle);
}

TEST(SessionLimits, TheBoardsTimeRunsOutWhateverIsTyped) {
  SessionLimits limits(kStart, minutes(5), seconds(150));
  limits.KeyArrived(kStart + seconds(80));
  EXPECT_EQ(limits.NextDeadline(), kStart + seconds(90));
  EXPECT_EQ(limits.TakeWarning(kStart + seconds(90)), LimitKind::kTimeUp);
  limits.KeyArrived(kStart + seconds(140));
  EXPECT_EQ(limits.NextDeadline(), kStart + seconds(150));
  EXPECT_EQ(limits.Over(kStart + seconds(150)), LimitKind::kTimeUp);
}

TEST(SessionLimits, ALimitOfAMinuteOrLessWarnsAtOnce) {
  SessionLimits limits(kStart, minutes(1), seconds(30));
  EXPECT_EQ(limits.TakeWarning(kStart), LimitKind::kTimeUp);
  EXPECT_EQ(limits.TakeWarning(kStart), LimitKind::kIdle);
  EXPECT_EQ(limits.Over(kStart + seconds(30)), LimitKind::kTimeUp);
}

}  // namespace
}  // namespace talav::door
