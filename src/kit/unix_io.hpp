// The few Unix calls that every front end on a terminal or a line makes
// the same way: writing all of a buffer, raw mode, and a deadline turned
// into ppoll's timeout. Written once here, so the terminal and the door
// cannot drift apart.
#pragma once

#include <termios.h>
#include <time.h>

#include <string_view>

#include "kit/clock.hpp"

namespace talav {

// How a write of a whole buffer went.
enum class WriteOutcome {
  kDone,        // every byte written
  kWouldBlock,  // a non-blocking descriptor is full; `bytes` holds what is left
  kLost,        // the descriptor is gone (EPIPE, EIO, ECONNRESET ...)
};

// Writes `bytes` to `fd`, retrying after a signal, and removes what was
// written from the front of `bytes`. A blocking descriptor ends kDone or
// kLost; a non-blocking one may stop early with kWouldBlock.
WriteOutcome WriteAll(int fd, std::string_view& bytes);

// Raw mode for a program that reads every key itself: no echo, no line
// editing, no signals or flow control from keys, no translation of bytes
// either way, and a read returns as soon as one byte is there.
termios RawMode(termios settings);

// The time from now until `until` as ppoll's timeout; zero once it has
// passed.
timespec TimeoutUntil(Clock::time_point until);
// The same, from `now` as a front end's own clock reads it.
timespec TimeoutUntil(Clock::time_point until, Clock::time_point now);

}  // namespace talav
