// The caller's connection: standard input and output, or one inherited
// socket for both ways. A terminal on standard input (a BBS's pseudo-
// terminal in cooked mode) is put in raw mode; the descriptors are made
// non-blocking, so that no read or write can hold the session for ever.
// Everything is given back as it was when the connection is destroyed,
// however the session ended.
//
// Output waits in a bounded buffer of its own, in order, and goes out as
// the line takes it, never with a wait that holds the program. On TCP the
// socket is writable only while about one frame waits unsent (a low mark),
// so the kernel itself wakes the door when the next frame can go; the
// pacer decides when to ask, and what the answer means.
#pragma once

#include <poll.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/result.hpp"
#include "frontends/door/drop_file.hpp"
#include "frontends/door/pacer.hpp"
#include "frontends/door/telnet.hpp"
#include "frontends/door/transport.hpp"
#include "kit/clock.hpp"
#include "kit/signal_watch.hpp"
#include "kit/unix_io.hpp"

namespace talav::door {

// The signals a door session watches, from its very start.
SignalWatchSetup DoorSignals();

class Connection final : public Transport {
 public:
  // Output waiting beyond this, the caller is not reading: the door's own
  // buffer never holds more.
  static constexpr std::size_t kLongestPending = 256 * 1024;

  // Opens the connection at `place`, to be watched with `signals` (the
  // session's, set up with DoorSignals() before anything else, and living
  // longer than the connection), on the session's clock `now`. Fails, with
  // its message, when the handle is not open.
  static Result<std::unique_ptr<Connection>> Open(ConnectionPlace place, SignalWatch& signals,
                                                  ClockReader now = &Clock::now);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sleeps until input is waiting (when `readInput`), the line can take
  // what waits for it, a signal comes or `until` passes (no limit when
  // nullopt); then writes what the line takes and reads at most `most`
  // bytes of what is waiting into `bytes`. `wakeWhenShort`: also when the
  // kernel's queue becomes short (TCP's low mark). Throws LineClosed when
  // the caller is gone or a signal ended the session.
  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput, bool wakeWhenShort,
                   std::size_t most) override;
  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes) {
    WaitAndRead(until, bytes, true, false, kLongestRead);
  }

  // Puts `bytes` after what waits to be sent and writes what the line
  // takes now, without waiting. Throws LineClosed as WaitAndRead does, or
  // (stalled) when more than kLongestPending would wait.
  void Offer(std::string_view bytes) override;
  std::size_t Pending() const override { return pending_.size() - written_; }
  // Unsent, or sent and not yet acknowledged (TCP), or not yet read (a
  // local socket); none where the output is no socket (a pseudo-terminal
  // reports 0).
  std::optional<int> KernelQueue() const override;
  // Nothing of ours waits, and the kernel holds less than the pacer's
  // short queue: the low mark's poll on TCP, else the queue's length.
  bool QueueShort() override;
  bool WakesWhenShort() const override { return lowMarkSet_; }
  // Sends all of `bytes` after what waits, waiting for the line as long
  // as the caller's side keeps taking bytes (at most `longestStall`
  // without), or half a second once a signal has come. Throws LineClosed
  // as WaitAndRead does (stalled, when the caller took nothing).
  void Send(std::string_view bytes, std::chrono::milliseconds longestStall) override;

  // The size of the pseudo-terminal on standard input, if it has one.
  std::optional<WindowSize> TerminalSize() const override;
  // Whether the pseudo-terminal's size changed since the last call.
  bool TakeResize() override { return signals_.TakeRedraw(); }
  // The signal that ended the session, or 0.
  int EndingSignal() const override { return signals_.EndingSignal(); }

 private:
  Connection(SignalWatch& signals, ClockReader now) : signals_(signals), now_(std::move(now)) {}
  void Restore();
  [[noreturn]] void Close(LineEnd why);
  void ThrowIfSignalled();
  bool WriteWhatFits();
  WriteOutcome WritePieces(std::string_view& bytes);
  void OfferToEmptyLine(std::string_view bytes);
  void ReadInto(std::string& bytes, std::size_t most);
  void TakeLowMark();

  SignalWatch& signals_;
  ClockReader now_;
  int in_ = -1;
  int out_ = -1;
  bool restoreTerminal_ = false;
  bool socketIn_ = false;   // a hang-up on it is the caller's, both ways
  bool oneSocket_ = false;  // in and out are one socket (or one descriptor): waited on once
  termios savedTerminal_{};
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;
  bool closed_ = false;
  // Output: pending_ from written_ on waits for the line.
  std::string pending_;
  std::size_t written_ = 0;
  bool socket_ = false;      // the output is a socket: its queue can be read
  bool lowMarkSet_ = false;  // a TCP socket given the low mark for unsent bytes
  int savedLowMark_ = 0;
  int savedNoDelay_ = 0;  // TCP_NODELAY as the BBS had it
};

}  // namespace talav::door
