// The one clock of the console kit and everything above it: frames, key
// deadlines, the door's limits. Steady, so a change of the wall clock
// never stretches or cuts a wait. Whatever reads it takes a ClockReader,
// so that a test can run it on a clock of its own.
#pragma once

#include <chrono>
#include <functional>

namespace talav {

using Clock = std::chrono::steady_clock;
using ClockReader = std::function<Clock::time_point()>;

}  // namespace talav
