// How fast the door reads the caller's keys: a burst of 4 KB at once, then
// 1 KB a second. More than a person types or pastes into a form; a flood
// beyond it stays in the caller's own buffers, so what the program does
// with each key (the form redraws its field for every key, even one it
// refuses) is never done at the flood's pace. Telnet commands cost the
// door only their reading, so they are charged at 1/64 of a key byte; a
// whole redraw the caller buys (a new size, a new character set) costs
// a key byte for every 16 bytes it sends. A read may take more than what
// is left (its bytes are known only once read): the debt is paid before
// the next. Once the allowance has run low, the next read waits until it
// has earned a reading's worth, so a flood is read in pieces of 64 bytes
// and not one byte a wakeup. Pure bookkeeping on the clock's readings,
// so it is tested without waiting.
#pragma once

#include <chrono>
#include <cstddef>

#include "kit/clock.hpp"

namespace talav::door {

class InputAllowance {
 public:
  static constexpr long kBurst = 4096;
  static constexpr long kPerSecond = 1024;
  static constexpr long kCommandsPerKeyByte = 64;
  static constexpr long kRedrawBytesPerKeyByte = 16;
  // The least a read takes once the allowance has run low.
  static constexpr long kSmallestRead = 64;

  explicit InputAllowance(Clock::time_point start) : refilledAt_(start) {}

  // The key bytes that may be read at `now` (0 while in debt).
  std::size_t Room(Clock::time_point now);
  // A read took `keyBytes` bytes of keys and `commandBytes` of telnet commands.
  void Took(std::size_t keyBytes, std::size_t commandBytes = 0);
  // A whole redraw of `bytes` bytes, bought by the caller.
  void Redrew(std::size_t bytes);
  // When a byte may be read again, once Room is 0.
  Clock::time_point NextByte() const { return When(1); }
  // When `bytes` bytes may be read.
  Clock::time_point When(long bytes) const;

 private:
  static std::chrono::nanoseconds PerByte() { return std::chrono::nanoseconds(std::chrono::seconds(1)) / kPerSecond; }

  long room_ = kBurst;  // negative: a debt
  Clock::time_point refilledAt_;
};

}  // namespace talav::door
