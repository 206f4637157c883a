// The door's reading allowance: whole bytes earned at a fixed rate since
// the last refill, up to the burst; a debt down to one burst.
#include "frontends/door/input_allowance.hpp"

#include <algorithm>

namespace talav::door {

std::size_t InputAllowance::Room(Clock::time_point now) {
  if (room_ >= kBurst) {
    refilledAt_ = std::max(refilledAt_, now);
  } else if (now > refilledAt_) {
    const long earned = static_cast<long>((now - refilledAt_) / PerByte());
    room_ = std::min(kBurst, room_ + earned);
    refilledAt_ = room_ >= kBurst ? now : refilledAt_ + earned * PerByte();
  }
  return room_ > 0 ? static_cast<std::size_t>(room_) : 0;
}

void InputAllowance::Took(std::size_t keyBytes, std::size_t commandBytes) {
  const auto cost = static_cast<long>(
      std::min<std::size_t>(keyBytes + (commandBytes + kCommandsPerKeyByte - 1) / kCommandsPerKeyByte, 2 * kBurst));
  room_ = std::max(-kBurst, room_ - cost);
}

void InputAllowance::Redrew(std::size_t bytes) {
  const auto cost = static_cast<long>(std::min<std::size_t>(bytes / kRedrawBytesPerKeyByte, 2 * kBurst));
  room_ = std::max(-kBurst, room_ - cost);
}

Clock::time_point InputAllowance::When(long bytes) const {
  return refilledAt_ + PerByte() * std::max(1L, bytes - room_);
}

}  // namespace talav::door
