// The door's reading allowance: a burst at once, then a steady rate, never
// more than the burst saved up, a debt paid before the next read, and
// telnet commands charged at a fraction of a key.
#include "frontends/door/input_allowance.hpp"

#include <gtest/gtest.h>

namespace talav::door {
namespace {

using std::chrono::milliseconds;
const Clock::time_point kStart{};
constexpr std::size_t kBurst = InputAllowance::kBurst;
constexpr std::size_t kPerSecond = InputAllowance::kPerSecond;

TEST(InputAllowance, ABurstAtOnceThenTheSteadyRate) {
  InputAllowance allowance(kStart);
  EXPECT_EQ(allowance.Room(kStart), kBurst);
  allowance.Took(kBurst);
  EXPECT_EQ(allowance.Room(kStart), 0u);
  EXPECT_GT(allowance.NextByte(), kStart);
  EXPECT_LE(allowance.NextByte(), kStart + milliseconds(1));
  // A quarter of a second earns a quarter of a second's bytes, read in pieces or not.
  EXPECT_EQ(allowance.Room(kStart + milliseconds(250)), kPerSecond / 4);
  EXPECT_EQ(allowance.Room(kStart + milliseconds(500)), kPerSecond / 2);
  allowance.Took(100);
  EXPECT_EQ(allowance.Room(kStart + milliseconds(500)), kPerSecond / 2 - 100);
}

TEST(InputAllowance, NeverMoreThanTheBurstSavedUpAndADebtIsPaidFirst) {
  InputAllowance allowance(kStart);
  allowance.Took(10);
  EXPECT_EQ(allowance.Room(kStart + std::chrono::hours(1)), kBurst);
  allowance.Took(kBurst + kPerSecond);  // a read that took more than was left
  EXPECT_EQ(allowance.Room(kStart + std::chrono::hours(1)), 0u);
  EXPECT_EQ(allowance.Room(kStart - std::chrono::hours(1)), 0u);  // a clock that went back earns nothing
  EXPECT_GE(allowance.NextByte(), kStart + std::chrono::hours(1) + milliseconds(1000));
  EXPECT_EQ(allowance.Room(kStart + std::chrono::hours(1) + milliseconds(1000)), 0u);
  EXPECT_EQ(allowance.Room(kStart + std::chrono::hours(1) + milliseconds(2000)), kPerSecond);
}

TEST(InputAllowance, TelnetCommandsCostAFractionOfAKey) {
  InputAllowance allowance(kStart);
  allowance.Took(0, kBurst * 32);  // half the burst's worth
  EXPECT_EQ(allowance.Room(kStart), kBurst / 2);
  allowance.Took(0, 1);  // a command byte is never free
  EXPECT_EQ(allowance.Room(kStart), kBurst / 2 - 1);
}

}  // namespace
}  // namespace talav::door
