// The one clock of the console kit and everything above it: frames, key
// deadlines, the door's limits. Steady, so a change of the wall clock
// never stretches or cuts a wait.
#pragma once

#include <chrono>

namespace talav {

using Clock = std::chrono::steady_clock;

}  // namespace talav
