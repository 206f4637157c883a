// Reading and writing the caller's line with ppoll, so the session sleeps
// until something happens, and every way the line can fail ends it.
#include "console/door/connection.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace talav::door {
namespace {

timespec TimeoutUntil(Clock::time_point until) {
  const auto left = std::max<Clock::duration>(until - Clock::now(), Clock::duration::zero());
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return timespec{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

void MakeNonBlocking(int fd, int flags) {
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Raw mode as a door needs it: no echo, no line editing, no signals from
// keys, no translation of bytes either way.
termios Raw(termios settings) {
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(ConnectionPlace place, SignalWatch& signals, std::string& error) {
  const int in = place.standardStreams ? STDIN_FILENO : place.handle;
  const int out = place.standardStreams ? STDOUT_FILENO : place.handle;
  if (fcntl(in, F_GETFL) < 0 || fcntl(out, F_GETFL) < 0) {
    error = place.standardStreams ? "standard input or output is closed"
                                  : "the drop file's handle " + std::to_string(place.handle) + " is not open";
    return nullptr;
  }
  std::unique_ptr<Connection> connection(new Connection(signals));
  connection->in_ = in;
  connection->out_ = out;
  if (isatty(in) != 0 && tcgetattr(in, &connection->savedTerminal_) == 0) {
    const termios raw = Raw(connection->savedTerminal_);
    connection->restoreTerminal_ = tcsetattr(in, TCSANOW, &raw) == 0;
  }
  // Both read before either changes: standard input and output are often
  // one socket, whose flags they share.
  connection->savedInFlags_ = fcntl(in, F_GETFL);
  if (out != in) connection->savedOutFlags_ = fcntl(out, F_GETFL);
  MakeNonBlocking(in, connection->savedInFlags_);
  if (out != in) MakeNonBlocking(out, connection->savedOutFlags_);
  return connection;
}

Connection::~Connection() { Restore(); }

// A BBS ends a door with SIGTERM, a lost carrier comes as SIGHUP, a
// pseudo-terminal's size change as SIGWINCH; a caller gone from a socket
// must not kill the door with SIGPIPE, so that is ignored and the write's
// EPIPE read instead, to the end (the log line may go to a line that is
// gone). A signal held since the last sleep is noted at the end, so it
// cannot kill the door before the session's log line is written.
SignalWatchSetup DoorSignals() {
  return {.ending = {SIGTERM, SIGHUP, SIGINT},
          .redraw = {SIGWINCH},
          .keepIgnoredEnding = false,
          .ignoreBrokenPipe = true};
}

void Connection::Restore() {
  if (savedInFlags_ >= 0) fcntl(in_, F_SETFL, savedInFlags_);
  if (savedOutFlags_ >= 0) fcntl(out_, F_SETFL, savedOutFlags_);
  if (restoreTerminal_) tcsetattr(in_, TCSANOW, &savedTerminal_);
  savedInFlags_ = savedOutFlags_ = -1;
  restoreTerminal_ = false;
}

// After a signal the line still works, so the caller's terminal can be
// given back; after the others it is gone.
void Connection::Close(LineEnd why) {
  if (why != LineEnd::kSignal) closed_ = true;
  throw LineClosed{why};
}

void Connection::ThrowIfSignalled() {
  if (signals_.EndingSignal() != 0) Close(LineEnd::kSignal);
}

void Connection::WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  ThrowIfSignalled();
  pollfd input{in_, POLLIN, 0};
  timespec timeout{};
  if (until) timeout = TimeoutUntil(*until);
  const int ready = ppoll(&input, 1, until ? &timeout : nullptr, &signals_.WaitMask());
  ThrowIfSignalled();
  if (ready <= 0) return;  // the deadline, or a signal that ends nothing
  if ((input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
  std::array<char, 4096> buffer;
  const ssize_t count = read(in_, buffer.data(), buffer.size());
  if (count > 0) {
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    Close(LineEnd::kCarrierLost);  // EOF, EIO, ECONNRESET and the rest
  }
}

void Connection::Send(std::string_view bytes) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  auto stalledAt = Clock::now() + stall_;
  while (!bytes.empty()) {
    const ssize_t written = write(out_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      stalledAt = Clock::now() + stall_;
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) Close(LineEnd::kCarrierLost);  // EPIPE, ECONNRESET, EIO
    if (Clock::now() >= stalledAt) Close(LineEnd::kStalled);
    pollfd output{out_, POLLOUT, 0};
    const timespec timeout = TimeoutUntil(stalledAt);
    ppoll(&output, 1, &timeout, &signals_.WaitMask());
    ThrowIfSignalled();
    if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (output.revents & POLLOUT) == 0) {
      Close(LineEnd::kCarrierLost);
    }
  }
}

std::optional<WindowSize> Connection::TerminalSize() const {
  winsize size{};
  if (isatty(in_) == 0 || ioctl(in_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_col, size.ws_row};
}

}  // namespace talav::door
