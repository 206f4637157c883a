// The door session's rules: how long a caller may stay and how a session
// ends. The idle limit and the time left or the session's own limit, with
// their warnings a minute ahead; the line's own endings (carrier lost, a
// signal, a caller who stopped reading: the pacer finds that one), and the
// exit status and farewell of each. Read on the session's one clock, so a test runs them
// on a clock of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "frontends/door/session_limits.hpp"
#include "frontends/door/transport.hpp"
#include "kit/clock.hpp"

namespace talav::door {

// How a session ended, for the log line and the exit status.
enum class Ending {
  kProgram,      // the program ended (Esc in the menu, or the fatal stop)
  kHungUp,       // the caller pressed Ctrl+X while the screen was too small
  kCarrierLost,  // EOF, EIO, ECONNRESET, EPIPE
  kSignal,       // the BBS's SIGTERM, a SIGHUP, a SIGINT
  kStalled,      // the caller read nothing of what was sent for a long time
  kIdle,         // no key for the idle limit
  kTimeUp,       // the board's time for the caller ran out
};
const char* EndingName(Ending ending);

// The session's ending when the line closes under a read or a write.
Ending EndingOf(const LineClosed& closed);
// The exit status for an ending (0 for the program's own end); `signal`
// is the one that ended the session, if one did.
int EndingStatus(Ending ending, int signal);
// Whether the line is gone with this ending: nothing more can be sent.
bool LineGone(Ending ending);

// A limit run out: how the session ends, and what the caller is told.
struct LimitOver {
  Ending ending;
  std::string farewell;
};

class DoorRules {
 public:
  // The session ends at the time left or at the session's limit, whichever
  // comes first: every session has an end, whatever a drop file says.
  DoorRules(ClockReader now, std::chrono::seconds idle, std::optional<std::chrono::seconds> timeLeft,
            std::chrono::seconds sessionLimit = kDefaultSessionLimit);

  void KeyArrived() { limits_.KeyArrived(now_()); }
  // The limit run out now (or at `now`, the clock as just read), if any.
  std::optional<LimitOver> Over() const { return Over(now_()); }
  std::optional<LimitOver> Over(Clock::time_point now) const;
  // The warning due now (or at `now`) and not yet given.
  std::optional<LimitKind> TakeWarning() { return TakeWarning(now_()); }
  std::optional<LimitKind> TakeWarning(Clock::time_point now) { return limits_.TakeWarning(now); }
  // When the rules must be looked at again.
  Clock::time_point NextDeadline() const { return limits_.NextDeadline(); }

 private:
  ClockReader now_;
  std::chrono::seconds idle_;
  SessionLimits limits_;
};

}  // namespace talav::door
