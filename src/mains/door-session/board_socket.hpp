// The door's connection out to a board that waits for it: ENiGMA½'s
// io: socket listens on a local port for the door it started and relays the
// caller through it. The wait for the board is bounded and ends at once on
// the session's ending signals, so a board that is gone or a port that
// nobody holds never leaves the door hanging.
#pragma once

#include <chrono>
#include <string>

#include "console/result.hpp"
#include "frontends/door/door_options.hpp"
#include "kit/signal_watch.hpp"

namespace talav::door {

// How long the door waits for a board on this machine to take the
// connection.
inline constexpr std::chrono::seconds kLongestBoardConnect{5};

// Connects to `board`. Returns the connected socket (blocking, close on
// exec), or fails with the reason; with no reason when one of the
// session's ending signals came meanwhile.
Result<int> ConnectToBoard(const BoardAddress& board, SignalWatch& signals);

}  // namespace talav::door
