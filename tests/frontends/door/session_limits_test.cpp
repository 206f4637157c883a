// The idle limit and the board's time: a warning a minute ahead, then the
// end; a key puts the idle limit back, never the board's time.
#include "frontends/door/session_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frontends/door/door_rules.hpp"
#include "frontends/door/drop_file.hpp"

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

// door32.sys's minutes left over the parser's whole range, started on the
// real clock: none or more than any call is no limit (the time arithmetic
// once overflowed from 153,722,870 minutes on and ended the call at once);
// any other is that many minutes, warned a minute ahead.
TEST(SessionLimits, EveryTimeLeftADropFileMayGiveIsKeptOrNoLimit) {
  struct Case {
    const char* minutes;
    std::optional<seconds> limit;
  };
  const Case cases[] = {
      {"0", std::nullopt},           {"-5", std::nullopt},        {"1", seconds(60)},
      {"60", seconds(3600)},         {"61", seconds(3660)},       {"10080", seconds(7 * 24 * 3600)},
      {"10081", std::nullopt},       {"32767", std::nullopt},     {"153722870", std::nullopt},
      {"307445734", std::nullopt},   {"307445735", std::nullopt}, {"1000000000", std::nullopt},
      {"-1000000000", std::nullopt},
  };
  const auto idle = std::chrono::duration_cast<seconds>(kLongestTimeLeft) + seconds(3600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    const std::string door32 =
        std::string("2\r\n-1\r\n38400\r\nBBS\r\n1\r\nA B\r\nAB\r\n20\r\n") + c.minutes + "\r\n1\r\n3\r\n";
    const auto parsed = ParseDropFile(door32);
    ASSERT_TRUE(parsed.has_value());
    const auto timeLeft = parsed.value().timeLeft;
    EXPECT_EQ(timeLeft, c.limit);
    const Clock::time_point start = Clock::now();
    SessionLimits limits(start, idle, timeLeft);
    EXPECT_FALSE(limits.Over(start).has_value());
    if (!c.limit) {
      EXPECT_FALSE(limits.TakeWarning(start).has_value());
      EXPECT_EQ(limits.NextDeadline(), start + idle - minutes(1));
      EXPECT_EQ(limits.Over(start + idle), LimitKind::kIdle);
      continue;
    }
    const bool atOnce = *c.limit <= minutes(1);
    EXPECT_EQ(limits.NextDeadline(), start + *c.limit - (atOnce ? *c.limit : minutes(1)));
    EXPECT_EQ(limits.TakeWarning(start).has_value(), atOnce);
    EXPECT_FALSE(limits.Over(start + *c.limit - seconds(1)).has_value());
    EXPECT_EQ(limits.Over(start + *c.limit), LimitKind::kTimeUp);
  }
}

// DOOR.SYS gives seconds; and a time left handed over by other means is
// held to the same bound.
TEST(SessionLimits, SecondsBeyondAnyCallAreNoLimitToo) {
  const Clock::time_point start = Clock::now();
  for (const seconds left : {seconds(1'000'000'000), seconds::max() / 2, seconds::max()}) {
    SessionLimits limits(start, minutes(5), left);
    EXPECT_FALSE(limits.TakeWarning(start).has_value());
    EXPECT_FALSE(limits.Over(start + minutes(4)).has_value());
    EXPECT_EQ(limits.NextDeadline(), start + minutes(4));
  }
  EXPECT_EQ(TimeLimitOf(seconds(1'000'000'000)), std::nullopt);
  EXPECT_EQ(TimeLimitOf(seconds(4)), seconds(4));
}

// Every session ends: with no time left, or a time left of no limit (a
// sysop's 9999 minutes), or one longer than the session's own limit, a
// caller who types on is still warned and ended at the session's limit; a
// shorter time left comes first.
TEST(DoorRules, EverySessionEndsAtItsLimitWhateverIsTyped) {
  const Clock::time_point start = Clock::now();
  struct Case {
    std::optional<seconds> timeLeft;
    seconds sessionLimit;
    seconds end;
  };
  for (const Case& c : {Case{std::nullopt, minutes(30), minutes(30)}, Case{minutes(9999), minutes(30), minutes(30)},
                        Case{minutes(45), minutes(2), minutes(2)}, Case{seconds(150), minutes(30), seconds(150)}}) {
    Clock::time_point now = start;
    DoorRules rules([&now] { return now; }, minutes(5), c.timeLeft, c.sessionLimit);
    for (now = start; now < start + c.end - minutes(1); now += seconds(20)) {
      rules.KeyArrived();
      EXPECT_FALSE(rules.TakeWarning().has_value());
    }
    EXPECT_EQ(rules.TakeWarning(), LimitKind::kTimeUp);
    now = start + c.end - seconds(1);
    rules.KeyArrived();
    EXPECT_FALSE(rules.Over().has_value());
    now = start + c.end;
    const auto over = rules.Over();
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->ending, Ending::kTimeUp);
    EXPECT_EQ(over->farewell, "YOUR TIME ON THE BOARD IS UP. GOODBYE!");
  }
}

// The idle farewell counts its minutes as the caller reads them.
TEST(DoorRules, TheIdleFarewellSaysItsMinutes) {
  for (const auto& [idle, farewell] : {std::pair{minutes(1), "NO KEY FOR 1 MINUTE. GOODBYE!"},
                                       std::pair{minutes(5), "NO KEY FOR 5 MINUTES. GOODBYE!"}}) {
    Clock::time_point now = kStart;
    DoorRules rules([&now] { return now; }, idle, std::nullopt, minutes(30));
    now += idle;
    const auto over = rules.Over();
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->ending, Ending::kIdle);
    EXPECT_EQ(over->farewell, farewell);
  }
}

}  // namespace
}  // namespace talav::door
