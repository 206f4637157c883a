// The door's rules on a clock of the test's own: every way a session ends
// with its name, exit status and whether the line is gone; the idle limit
// and the time left with their warnings and farewells.
#include "frontends/door/door_rules.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "console/exit_status.hpp"

namespace talav::door {
namespace {

using namespace std::chrono_literals;

TEST(DoorRules, EveryEndingHasItsNameStatusAndLine) {
  struct Case {
    Ending ending;
    const char* name;
    int status;
    bool lineGone;
  };
  const int lineLost = ExitStatus(StopCause::kLineLost);
  for (const Case& c : {
           Case{Ending::kProgram, "the program ended", 0, false},
           Case{Ending::kHungUp, "the caller hung up with Ctrl+X", 0, false},
           Case{Ending::kCarrierLost, "carrier lost", lineLost, true},
           Case{Ending::kSignal, "ended by a signal", ExitStatus(StopCause::kSignal, SIGTERM), false},
           Case{Ending::kStalled, "the caller stopped reading", lineLost, true},
           Case{Ending::kIdle, "idle too long", 0, false},
           Case{Ending::kTimeUp, "time on the board used up", 0, false},
       }) {
    EXPECT_STREQ(EndingName(c.ending), c.name);
    EXPECT_EQ(EndingStatus(c.ending, SIGTERM), c.status) << c.name;
    EXPECT_EQ(LineGone(c.ending), c.lineGone) << c.name;
  }
  EXPECT_NE(lineLost, 0);
}

TEST(DoorRules, ALineClosedUnderAReadOrWriteEndsTheSessionItsWay) {
  EXPECT_EQ(EndingOf(LineClosed{LineEnd::kCarrierLost}), Ending::kCarrierLost);
  EXPECT_EQ(EndingOf(LineClosed{LineEnd::kSignal}), Ending::kSignal);
  EXPECT_EQ(EndingOf(LineClosed{LineEnd::kStalled}), Ending::kStalled);
  EXPECT_EQ(EndingOf(LineClosed{LineEnd::kNone}), Ending::kCarrierLost);
}

struct Ruled {
  Clock::time_point now = Clock::time_point{} + 1h;
  Clock::time_point start = now;
  DoorRules rules;
  Ruled(std::chrono::seconds idle, std::optional<std::chrono::seconds> timeLeft)
      : rules([this] { return now; }, idle, timeLeft) {}
};

// Idle: warned a minute ahead, told goodbye at the limit in whole
// minutes; a key starts the count again.
TEST(DoorRules, AnIdleCallerIsWarnedThenToldGoodbyeInMinutes) {
  Ruled r(3min, std::nullopt);
  EXPECT_EQ(r.rules.NextDeadline(), r.start + 2min);
  r.now = r.start + 2min;
  EXPECT_EQ(r.rules.TakeWarning(), LimitKind::kIdle);
  EXPECT_EQ(r.rules.TakeWarning(), std::nullopt);  // given once
  r.now = r.start + 2min + 30s;
  r.rules.KeyArrived();
  r.now = r.start + 3min;
  EXPECT_FALSE(r.rules.Over().has_value());
  r.now = r.start + 2min + 30s + 3min;
  const auto over = r.rules.Over();
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->ending, Ending::kIdle);
  EXPECT_EQ(over->farewell, "NO KEY FOR 3 MINUTES. GOODBYE!");
}

// The board's time: the caller's keys keep no one on past it.
TEST(DoorRules, TheBoardsTimeRunsOutWhateverTheCallerTypes) {
  Ruled r(5min, 150s);
  for (int i = 0; i < 14; ++i) {
    r.now += 10s;
    r.rules.KeyArrived();
    EXPECT_FALSE(r.rules.Over().has_value());
  }
  EXPECT_EQ(r.rules.TakeWarning(), LimitKind::kTimeUp);
  r.now = r.start + 150s;
  const auto over = r.rules.Over();
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->ending, Ending::kTimeUp);
  EXPECT_EQ(over->farewell, "YOUR TIME ON THE BOARD IS UP. GOODBYE!");
}

}  // namespace
}  // namespace talav::door
