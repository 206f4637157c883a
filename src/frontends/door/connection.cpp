// Reading and writing the caller's line with ppoll, so the session sleeps
// until something happens, and every way the line can fail ends it. What
// is sent waits in the connection's buffer until the line takes it; how
// much the kernel holds for the caller is read from the socket when the
// pacer asks.
#include "frontends/door/connection.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "kit/unix_io.hpp"

namespace talav::door {
namespace {

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Standard input and output as one socket (a BBS or talav-web hands the
// door one socket on both): one descriptor is enough to wait on.
bool SameSocket(int a, int b) {
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISSOCK(first.st_mode) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool IsTcp(int fd) {
  int protocol = 0;
  socklen_t length = sizeof protocol;
  return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
}

// A local socket counts a write's buffer as taken only once the reader
// has read all of it: writes of this size at most let the queue show what
// the caller takes.
constexpr std::size_t kLongestWrite = 2048;

// Half a second for the last words once a signal has come.
constexpr std::chrono::milliseconds kGraceAfterSignal{500};

void MakeNonBlocking(int fd, int flags) {
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::Open(ConnectionPlace place, SignalWatch& signals, ClockReader now) {
  const int in = place.standardStreams ? STDIN_FILENO : place.handle;
  const int out = place.standardStreams ? STDOUT_FILENO : place.handle;
  if (fcntl(in, F_GETFL) < 0 || fcntl(out, F_GETFL) < 0) {
    return Failure{place.standardStreams ? "standard input or output is closed"
                                         : "the drop file's handle " + std::to_string(place.handle) + " is not open"};
  }
  std::unique_ptr<Connection> connection(new Connection(signals, std::move(now)));
  connection->in_ = in;
  connection->out_ = out;
  connection->socketIn_ = IsSocket(in);
  if (isatty(in) != 0 && tcgetattr(in, &connection->savedTerminal_) == 0) {
    const termios raw = RawMode(connection->savedTerminal_);
    connection->restoreTerminal_ = tcsetattr(in, TCSANOW, &raw) == 0;
  }
  // Both read before either changes: standard input and output are often
  // one socket, whose flags they share.
  connection->savedInFlags_ = fcntl(in, F_GETFL);
  if (out != in) connection->savedOutFlags_ = fcntl(out, F_GETFL);
  MakeNonBlocking(in, connection->savedInFlags_);
  if (out != in) MakeNonBlocking(out, connection->savedOutFlags_);
  connection->socket_ = IsSocket(out);
  connection->oneSocket_ = SameSocket(in, out);
  connection->TakeLowMark();
  return connection;
}

// On TCP, the socket counts as writable only while fewer than the
// pacer's short queue of bytes wait unsent, so poll wakes the door when the line can
// take the next frame. A frame goes out in several writes, so Nagle's wait
// for the previous write's acknowledgement (and the caller's delayed one)
// is switched off. Both settings are the BBS's to keep: they come back.
void Connection::TakeLowMark() {
  if (!socket_ || !IsTcp(out_)) return;
  socklen_t length = sizeof savedLowMark_;
  if (getsockopt(out_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &savedLowMark_, &length) != 0) return;
  length = sizeof savedNoDelay_;
  if (getsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &savedNoDelay_, &length) != 0) return;
  const int mark = Pacer::kShortQueue;
  const int noDelay = 1;
  lowMarkSet_ = setsockopt(out_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, sizeof mark) == 0;
  if (lowMarkSet_) setsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

Connection::~Connection() { Restore(); }

// A BBS ends a door with SIGTERM, a lost carrier comes as SIGHUP, a
// pseudo-terminal's size change as SIGWINCH; a caller gone from a socket
// must not kill the door with SIGPIPE, so that is ignored and the write's
// EPIPE read instead, to the end (the log line may go to a line that is
// gone). A signal held since the last sleep is noted at the end, so it
// cannot kill the door before the session's log line is written.
SignalWatchSetup DoorSignals() {
  return {
      .ending = {SIGTERM, SIGHUP, SIGINT}, .redraw = {SIGWINCH}, .keepIgnoredEnding = false, .ignoreBrokenPipe = true};
}

void Connection::Restore() {
  if (savedInFlags_ >= 0) fcntl(in_, F_SETFL, savedInFlags_);
  if (savedOutFlags_ >= 0) fcntl(out_, F_SETFL, savedOutFlags_);
  if (restoreTerminal_) tcsetattr(in_, TCSANOW, &savedTerminal_);
  if (lowMarkSet_) {
    setsockopt(out_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &savedLowMark_, sizeof savedLowMark_);
    setsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &savedNoDelay_, sizeof savedNoDelay_);
  }
  savedInFlags_ = savedOutFlags_ = -1;
  restoreTerminal_ = false;
  lowMarkSet_ = false;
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

// Bytes the kernel holds for the caller: unsent, or sent and not yet
// acknowledged (TCP), or not yet read (a local socket).
std::optional<int> Connection::KernelQueue() const {
  int queued = 0;
  if (!socket_ || ioctl(out_, TIOCOUTQ, &queued) != 0) return std::nullopt;
  return queued;
}

// Writes `bytes` in pieces of kLongestWrite until the line takes no more;
// what went is taken off their front.
WriteOutcome Connection::WritePieces(std::string_view& bytes) {
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kLongestWrite);
    const std::size_t offered = piece.size();
    const WriteOutcome outcome = WriteAll(out_, piece);
    bytes.remove_prefix(offered - piece.size());
    if (outcome != WriteOutcome::kDone) return outcome;
  }
  return WriteOutcome::kDone;
}

// Whether any byte went.
bool Connection::WriteWhatFits() {
  const std::size_t before = Pending();
  std::string_view rest(pending_.data() + written_, before);
  const WriteOutcome outcome = WritePieces(rest);
  written_ = pending_.size() - rest.size();
  if (outcome == WriteOutcome::kLost) Close(LineEnd::kCarrierLost);  // EPIPE, ECONNRESET, EIO
  if (written_ == pending_.size()) {
    pending_.clear();
    written_ = 0;
  }
  return Pending() < before;
}

void Connection::Offer(std::string_view bytes) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  if (bytes.empty()) return;
  if (Pending() + bytes.size() > kLongestPending) Close(LineEnd::kStalled);
  if (Pending() == 0) {
    OfferToEmptyLine(bytes);
    return;
  }
  if (written_ > 0 && written_ >= pending_.size() / 2) {
    pending_.erase(0, written_);
    written_ = 0;
  }
  pending_.append(bytes);
  WriteWhatFits();
}

// Nothing waits: the bytes go from the caller's own string, and only what
// the line leaves of them is kept, as it would have been.
void Connection::OfferToEmptyLine(std::string_view bytes) {
  const WriteOutcome outcome = WritePieces(bytes);
  if (!bytes.empty()) pending_.assign(bytes);
  if (outcome == WriteOutcome::kLost) Close(LineEnd::kCarrierLost);
}

bool Connection::QueueShort() {
  if (closed_ || Pending() > 0) return false;
  if (lowMarkSet_) {
    pollfd output{out_, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
  }
  return KernelQueue().value_or(0) <= Pacer::kShortQueue;
}

void Connection::ReadInto(std::string& bytes, std::size_t most) {
  std::array<char, kLongestRead> buffer;
  const ssize_t count = read(in_, buffer.data(), std::min(most, buffer.size()));
  if (count > 0) {
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    Close(LineEnd::kCarrierLost);  // EOF, EIO, ECONNRESET and the rest
  }
}

void Connection::WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput,
                             bool wakeWhenShort, std::size_t most) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  ThrowIfSignalled();
  readInput = readInput && most > 0;
  const short outEvents = Pending() > 0 || (wakeWhenShort && lowMarkSet_) ? POLLOUT : 0;
  std::array<pollfd, 2> fds{pollfd{in_, static_cast<short>(readInput ? POLLIN : 0), 0}, pollfd{out_, outEvents, 0}};
  nfds_t count = 2;
  if (oneSocket_) {
    fds[0].events |= outEvents;
    count = 1;
  }
  const timespec timeout = until ? TimeoutUntil(*until, now_()) : timespec{};
  const int ready = ppoll(fds.data(), count, until ? &timeout : nullptr, &signals_.WaitMask());
  ThrowIfSignalled();
  if (ready > 0) {
    const pollfd& output = count == 1 ? fds[0] : fds[1];
    if ((output.revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && Pending() > 0) WriteWhatFits();
    // A hang-up is read even while the keys wait: the read tells it.
    const bool hungUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hungUp || (readInput && (fds[0].revents & POLLIN) != 0)) ReadInto(bytes, std::max<std::size_t>(most, 1));
    // A socket hung up both ways: nobody sees the screen again. The keys of
    // this read are kept; what is still queued behind them is the caller's
    // last flood, not keys to answer at the allowance's pace.
    if (socketIn_ && (fds[0].revents & POLLHUP) != 0) Close(LineEnd::kCarrierLost);
    if ((output.revents & (POLLERR | POLLNVAL)) != 0 && (output.revents & POLLOUT) == 0) {
      Close(LineEnd::kCarrierLost);
    }
  }
}

// Counted from the last byte the line took.
void Connection::Send(std::string_view bytes, std::chrono::milliseconds longestStall) {
  Offer(bytes);
  std::optional<Clock::time_point> graceEnd;
  auto lastTaken = now_();
  while (Pending() > 0) {
    const auto now = now_();
    if (now >= lastTaken + longestStall) Close(LineEnd::kStalled);
    if (signals_.EndingSignal() != 0) {
      if (!graceEnd) graceEnd = now + kGraceAfterSignal;
      if (now >= *graceEnd) Close(LineEnd::kSignal);
    }
    pollfd output{out_, POLLOUT, 0};
    const auto wake = Earlier(graceEnd, lastTaken + longestStall);
    const timespec timeout = TimeoutUntil(*wake, now);
    ppoll(&output, 1, &timeout, &signals_.WaitMask());
    if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (output.revents & POLLOUT) == 0) {
      Close(LineEnd::kCarrierLost);
    }
    if (WriteWhatFits()) lastTaken = now_();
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
