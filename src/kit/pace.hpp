// The animation's pace for front ends that a person watches: one constant
// pause after every iteration of the comets' runs. A keystroke takes 50 to
// 75 iterations, so one animation lasts about 0.4 s.
#pragma once

#include <chrono>

namespace talav {

inline constexpr std::chrono::microseconds kAnimationStep{6500};

}  // namespace talav
