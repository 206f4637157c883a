// Writing all of a buffer, raw mode and ppoll timeouts (see unix_io.hpp).
#include "kit/unix_io.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

namespace talav {

WriteOutcome WriteAll(int fd, std::string_view& bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      return WriteOutcome::kWouldBlock;
    } else if (written < 0 && errno != EINTR) {
      return WriteOutcome::kLost;
    }
  }
  return WriteOutcome::kDone;
}

termios RawMode(termios settings) {
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXOFF);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

timespec TimeoutUntil(Clock::time_point until) { return TimeoutUntil(until, Clock::now()); }

timespec TimeoutUntil(Clock::time_point until, Clock::time_point now) {
  const auto left = std::max<Clock::duration>(until - now, Clock::duration::zero());
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return timespec{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

}  // namespace talav
