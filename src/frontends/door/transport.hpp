// What carries a door caller's bytes, as the door's line uses it: the
// real connection (a socket, standard streams or a pseudo-terminal), or
// a test's own line in the same process. Reads and writes never wait
// longer than asked; a line that can no longer be used throws LineClosed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/door/telnet.hpp"
#include "kit/clock.hpp"

namespace talav::door {

// Why the line can no longer be used.
enum class LineEnd {
  kNone,
  kCarrierLost,  // EOF, EIO, ECONNRESET, EPIPE, a hang-up
  kSignal,       // SIGTERM, SIGHUP, SIGINT
  kStalled,      // the caller stopped reading what was sent
};

struct LineClosed {
  LineEnd why;
};

// A caller whose side takes nothing of what waits for it (or, where its
// terminal answers, answers nothing) for this long is gone.
inline constexpr std::chrono::seconds kLongestStall{60};

class Transport {
 public:
  static constexpr std::size_t kLongestRead = 4096;

  virtual ~Transport() = default;

  // Sleeps until input is waiting (when `readInput`), the line can take
  // what waits for it, a signal comes or `until` passes (no limit when
  // nullopt); then writes what the line takes and reads at most `most`
  // bytes of what is waiting into `bytes`. `wakeWhenShort`: the wait also
  // ends when the kernel's queue becomes short, where it can tell.
  virtual void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput,
                           bool wakeWhenShort, std::size_t most) = 0;
  // Puts `bytes` after what waits to be sent and writes what the line
  // takes now, without waiting.
  virtual void Offer(std::string_view bytes) = 0;
  // The bytes waiting in the door's own buffer.
  virtual std::size_t Pending() const = 0;
  // The bytes the kernel holds for the caller (one system call), where
  // they can be read.
  virtual std::optional<int> KernelQueue() const = 0;
  // Whether the kernel's queue is short, asked the cheapest way there is.
  virtual bool QueueShort() = 0;
  // Whether a wait with `wakeWhenShort` ends by itself once the queue is
  // short; if not, the queue must be asked again.
  virtual bool WakesWhenShort() const = 0;
  // Sends all of `bytes` after what waits, waiting for the line as long
  // as the caller's side keeps taking them, at most `longestStall` without.
  virtual void Send(std::string_view bytes, std::chrono::milliseconds longestStall) = 0;
  // The size of the caller's pseudo-terminal, if the line is one.
  virtual std::optional<WindowSize> TerminalSize() const = 0;
  // Whether the pseudo-terminal's size changed since the last call.
  virtual bool TakeResize() = 0;
  // The signal that ended the session, or 0.
  virtual int EndingSignal() const = 0;
};

}  // namespace talav::door
