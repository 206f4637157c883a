// The caller's connection: standard input and output, or one inherited
// socket for both ways. A terminal on standard input (a BBS's pseudo-
// terminal in cooked mode) is put in raw mode; the descriptors are made
// non-blocking, so that no read or write can hold the session for ever.
// Everything is given back as it was when the connection is destroyed,
// however the session ended.
#pragma once

#include <poll.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.hpp"
#include "console/door/drop_file.hpp"
#include "console/door/telnet.hpp"
#include "console/signal_watch.hpp"

namespace talav::door {

// Why the connection can no longer be used.
enum class LineEnd {
  kNone,
  kCarrierLost,  // EOF, EIO, ECONNRESET, EPIPE, a hang-up
  kSignal,       // SIGTERM, SIGHUP, SIGINT
  kStalled,      // the caller stopped reading what was sent
};

struct LineClosed {
  LineEnd why;
};

// The signals a door session watches, from its very start.
SignalWatchSetup DoorSignals();

class Connection {
 public:
  // A caller who reads nothing of what is sent for this long is gone.
  static constexpr std::chrono::seconds kLongestStall{60};

  // Opens the connection at `place`, to be watched with `signals` (the
  // session's, set up with DoorSignals() before anything else, and living
  // longer than the connection). Returns nullptr with a message in `error`
  // when the handle is not open.
  static std::unique_ptr<Connection> Open(ConnectionPlace place, SignalWatch& signals, std::string& error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sleeps until input is waiting, a signal comes or `until` passes (no
  // limit when nullopt); then reads what is waiting into `bytes`. Throws
  // LineClosed when the caller is gone or a signal ended the session.
  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes);

  // Sends all of `bytes`, as one write when the line takes it. Throws
  // LineClosed when the caller is gone or has read nothing for
  // kLongestStall (or `stall`, for tests).
  void Send(std::string_view bytes);
  void SetLongestStall(std::chrono::milliseconds stall) { stall_ = stall; }

  // The size of the pseudo-terminal on standard input, if it has one.
  std::optional<WindowSize> TerminalSize() const;
  // Whether the pseudo-terminal's size changed since the last call.
  bool TakeResize() { return signals_.TakeRedraw(); }
  // The signal that ended the session, or 0.
  int EndingSignal() const { return signals_.EndingSignal(); }

 private:
  explicit Connection(SignalWatch& signals) : signals_(signals) {}
  void Restore();
  [[noreturn]] void Close(LineEnd why);
  void ThrowIfSignalled();

  SignalWatch& signals_;
  int in_ = -1;
  int out_ = -1;
  bool restoreTerminal_ = false;
  termios savedTerminal_{};
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;
  std::chrono::milliseconds stall_ = kLongestStall;
  bool closed_ = false;
};

}  // namespace talav::door
