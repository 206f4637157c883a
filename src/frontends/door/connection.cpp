// Reading and writing the caller's line with ppoll, so the session sleeps
// until something happens, and every way the line can fail ends it. What
// is sent waits in the connection's buffer until the line takes it; how
// much the kernel holds for the caller is read from the socket, so that a
// caller who stops reading is let go counted from the last byte taken.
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

timespec Timeout(std::optional<Clock::time_point> until) { return until ? TimeoutUntil(*until) : timespec{}; }

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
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
  connection->TakeLowMark();
  return connection;
}

// On TCP, the socket counts as writable only while fewer than
// kShortQueue bytes wait unsent, so poll wakes the door when the line can
// take the next frame. A frame goes out in several writes, so Nagle's wait
// for the previous write's acknowledgement (and the caller's delayed one)
// is switched off. Both settings are the BBS's to keep: they come back.
void Connection::TakeLowMark() {
  if (!socket_ || !IsTcp(out_)) return;
  socklen_t length = sizeof savedLowMark_;
  if (getsockopt(out_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &savedLowMark_, &length) != 0) return;
  length = sizeof savedNoDelay_;
  if (getsockopt(out_, IPPROTO_TCP, TCP_NODELAY, &savedNoDelay_, &length) != 0) return;
  const int mark = kShortQueue;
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

void Connection::ThrowIfStalled() {
  if (Backlogged() && Clock::now() - lastProgress_ >= stall_) Close(LineEnd::kStalled);
}

// Bytes the kernel holds for the caller: unsent, or sent and not yet
// acknowledged (TCP), or not yet read (a local socket). 0 when the output
// is no socket, whose queue cannot be read (a pseudo-terminal reports 0).
int Connection::KernelQueue() const {
  int queued = 0;
  if (!socket_ || ioctl(out_, TIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

bool Connection::Backlogged() const { return Pending() > 0 || (socket_ && lastQueue_ > 0); }

// The caller's side took bytes when the kernel's queue shrank or is
// empty; where the queue cannot be read, when a write went through or
// nothing waits. A queue last seen empty, with nothing written since, is
// not asked again: the next Offer starts the count afresh.
void Connection::NoteProgress() {
  if (!socket_) {
    if (Pending() == 0) lastProgress_ = Clock::now();
    return;
  }
  if (!Backlogged()) return;
  const int queued = KernelQueue();
  if (queued < lastQueue_ || queued == 0) lastProgress_ = Clock::now();
  lastQueue_ = queued;
}

void Connection::WriteWhatFits() {
  NoteProgress();
  while (written_ < pending_.size()) {
    std::string_view piece(pending_.data() + written_, std::min(pending_.size() - written_, kLongestWrite));
    const std::size_t offered = piece.size();
    const WriteOutcome outcome = WriteAll(out_, piece);
    written_ += offered - piece.size();
    if (!socket_ && piece.size() < offered) lastProgress_ = Clock::now();
    if (outcome == WriteOutcome::kWouldBlock) break;
    if (outcome == WriteOutcome::kLost) Close(LineEnd::kCarrierLost);  // EPIPE, ECONNRESET, EIO
  }
  if (written_ == pending_.size()) {
    pending_.clear();
    written_ = 0;
  }
  if (socket_) lastQueue_ = KernelQueue();
}

void Connection::Offer(std::string_view bytes) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  if (bytes.empty()) return;
  if (!Backlogged()) lastProgress_ = Clock::now();  // the caller had everything until now
  if (Pending() + bytes.size() > kLongestPending) Close(LineEnd::kStalled);
  if (written_ > 0 && written_ >= pending_.size() / 2) {
    pending_.erase(0, written_);
    written_ = 0;
  }
  pending_.append(bytes);
  WriteWhatFits();
}

bool Connection::ReadyForMore() {
  if (closed_ || Pending() > 0) return false;
  if (lowMarkSet_) {
    pollfd output{out_, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
  }
  NoteProgress();
  return lastQueue_ <= kShortQueue;
}

// When the wait must end for the output's sake: to see whether the caller
// took anything (once a second while bytes wait for it, and at the
// stall's end), and, where only the queue's length tells, to see whether
// the waiting frame can go.
std::optional<Clock::time_point> Connection::WakeForOutput(bool frameWaiting) const {
  std::optional<Clock::time_point> wake;
  const auto now = Clock::now();
  if (Backlogged()) wake = std::min(now + std::chrono::seconds(1), lastProgress_ + stall_);
  if (frameWaiting && Pending() == 0 && !lowMarkSet_) wake = Earlier(wake, now + kQueueRecheck);
  return wake;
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
                             bool frameWaiting, std::size_t most) {
  if (closed_) throw LineClosed{LineEnd::kCarrierLost};
  ThrowIfSignalled();
  NoteProgress();
  ThrowIfStalled();
  readInput = readInput && most > 0;
  const short outEvents = Pending() > 0 || (frameWaiting && lowMarkSet_) ? POLLOUT : 0;
  std::array<pollfd, 2> fds{pollfd{in_, static_cast<short>(readInput ? POLLIN : 0), 0}, pollfd{out_, outEvents, 0}};
  nfds_t count = 2;
  if (out_ == in_) {
    fds[0].events |= outEvents;
    count = 1;
  }
  const auto wake = Earlier(until, WakeForOutput(frameWaiting));
  const timespec timeout = Timeout(wake);
  const int ready = ppoll(fds.data(), count, wake ? &timeout : nullptr, &signals_.WaitMask());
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
  NoteProgress();
  ThrowIfStalled();
}

void Connection::Send(std::string_view bytes) {
  Offer(bytes);
  std::optional<Clock::time_point> graceEnd;
  while (Pending() > 0) {
    ThrowIfStalled();
    if (signals_.EndingSignal() != 0) {
      if (!graceEnd) graceEnd = Clock::now() + kGraceAfterSignal;
      if (Clock::now() >= *graceEnd) Close(LineEnd::kSignal);
    }
    pollfd output{out_, POLLOUT, 0};
    const auto wake = Earlier(graceEnd, WakeForOutput(false));
    const timespec timeout = Timeout(wake);
    ppoll(&output, 1, wake ? &timeout : nullptr, &signals_.WaitMask());
    if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (output.revents & POLLOUT) == 0) {
      Close(LineEnd::kCarrierLost);
    }
    WriteWhatFits();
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
