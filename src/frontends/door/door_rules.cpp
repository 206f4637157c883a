// The door session's limits, endings and their exit statuses.
#include "frontends/door/door_rules.hpp"

#include <utility>

#include "console/exit_status.hpp"

namespace talav::door {

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kProgram: return "the program ended";
    case Ending::kHungUp: return "the caller hung up with Ctrl+X";
    case Ending::kCarrierLost: return "carrier lost";
    case Ending::kSignal: return "ended by a signal";
    case Ending::kStalled: return "the caller stopped reading";
    case Ending::kIdle: return "idle too long";
    case Ending::kTimeUp: return "time on the board used up";
  }
  return "?";
}

Ending EndingOf(const LineClosed& closed) {
  switch (closed.why) {
    case LineEnd::kSignal: return Ending::kSignal;
    case LineEnd::kStalled: return Ending::kStalled;
    case LineEnd::kNone:
    case LineEnd::kCarrierLost: break;
  }
  return Ending::kCarrierLost;
}

int EndingStatus(Ending ending, int signal) {
  switch (ending) {
    case Ending::kSignal: return ExitStatus(StopCause::kSignal, signal);
    case Ending::kCarrierLost:
    case Ending::kStalled: return ExitStatus(StopCause::kLineLost);
    default: return 0;
  }
}

bool LineGone(Ending ending) { return ending == Ending::kCarrierLost || ending == Ending::kStalled; }

namespace {

// The board's time left where it is a limit and less than the session's.
std::chrono::seconds Shorter(std::optional<std::chrono::seconds> timeLeft, std::chrono::seconds sessionLimit) {
  const auto board = timeLeft ? TimeLimitOf(*timeLeft) : std::nullopt;
  return board ? std::min(*board, sessionLimit) : sessionLimit;
}

}  // namespace

DoorRules::DoorRules(ClockReader now, std::chrono::seconds idle, std::optional<std::chrono::seconds> timeLeft,
                     std::chrono::seconds sessionLimit)
    : now_(std::move(now)), idle_(idle), limits_(now_(), idle, Shorter(timeLeft, sessionLimit)) {}

std::optional<LimitOver> DoorRules::Over(Clock::time_point now) const {
  const auto over = limits_.Over(now);
  if (!over) return std::nullopt;
  if (*over == LimitKind::kIdle) {
    const auto minutes = idle_.count() / 60;
    return LimitOver{Ending::kIdle,
                     "NO KEY FOR " + std::to_string(minutes) + (minutes == 1 ? " MINUTE" : " MINUTES") + ". GOODBYE!"};
  }
  return LimitOver{Ending::kTimeUp, "YOUR TIME ON THE BOARD IS UP. GOODBYE!"};
}

}  // namespace talav::door
