// The caller's connection: standard input and output, or one inherited
// socket for both ways. A terminal on standard input (a BBS's pseudo-
// terminal in cooked mode) is put in raw mode; the descriptors are made
// non-blocking, so that no read or write can hold the session for ever.
// Everything is given back as it was when the connection is destroyed,
// however the session ended.
//
// Output waits in a bounded buffer of its own, in order, and goes out as
// the line takes it, never with a wait that holds the program. The
// kernel's queue towards the caller is kept to about one frame (a low
// mark for unsent bytes on TCP, the queue's length read elsewhere), so a
// slow line never holds a backlog of old frames: the front end asks
// ReadyForMore before it encodes the next frame.
#pragma once

#include <poll.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frontends/door/drop_file.hpp"
#include "frontends/door/telnet.hpp"
#include "frontends/door/transport.hpp"
#include "kit/clock.hpp"
#include "kit/signal_watch.hpp"

namespace talav::door {

// The signals a door session watches, from its very start.
SignalWatchSetup DoorSignals();

class Connection final : public Transport {
 public:
  static constexpr std::chrono::seconds kLongestStall = door::kLongestStall;
  // The kernel's queue towards the caller that counts as short: a new
  // frame may follow. About one frame of the form.
  static constexpr int kShortQueue = 1024;
  // Output waiting beyond this, the caller is not reading: the door's own
  // buffer never holds more.
  static constexpr std::size_t kLongestPending = 256 * 1024;
  // While the front end has a frame waiting and the queue's length is all
  // that tells when the line can take it, it is read again this often.
  static constexpr std::chrono::milliseconds kQueueRecheck{15};

  // Opens the connection at `place`, to be watched with `signals` (the
  // session's, set up with DoorSignals() before anything else, and living
  // longer than the connection). Returns nullptr with a message in `error`
  // when the handle is not open.
  static std::unique_ptr<Connection> Open(ConnectionPlace place, SignalWatch& signals, std::string& error);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sleeps until input is waiting (when `readInput`), the line can take
  // what waits for it, a signal comes or `until` passes (no limit when
  // nullopt); then writes what the line takes and reads at most `most`
  // bytes of what is waiting into `bytes`. `frameWaiting`: the front end
  // has a frame to send once ReadyForMore. Throws LineClosed when the
  // caller is gone, a signal ended the session, or the caller's side took
  // nothing for the longest stall while output waited for it.
  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput, bool frameWaiting,
                   std::size_t most) override;
  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes) {
    WaitAndRead(until, bytes, true, false, kLongestRead);
  }

  // Puts `bytes` after what waits to be sent and writes what the line
  // takes now, without waiting. Throws LineClosed as WaitAndRead does, or
  // when more than kLongestPending would wait.
  void Offer(std::string_view bytes) override;
  // Nothing of ours waits, and the kernel's queue is short: a new frame
  // may be encoded now and will go out at once.
  bool ReadyForMore() override;
  // Sends all of `bytes` after what waits, waiting for the line as long
  // as the caller's side keeps taking bytes, or half a second once a
  // signal has come. Throws LineClosed as WaitAndRead does.
  void Send(std::string_view bytes) override;
  void SetLongestStall(std::chrono::milliseconds stall) { stall_ = stall; }
  // The bytes waiting in the door's own buffer.
  std::size_t Pending() const { return pending_.size() - written_; }

  // The size of the pseudo-terminal on standard input, if it has one.
  std::optional<WindowSize> TerminalSize() const override;
  // Whether the pseudo-terminal's size changed since the last call.
  bool TakeResize() override { return signals_.TakeRedraw(); }
  // The signal that ended the session, or 0.
  int EndingSignal() const override { return signals_.EndingSignal(); }

 private:
  explicit Connection(SignalWatch& signals) : signals_(signals) {}
  void Restore();
  [[noreturn]] void Close(LineEnd why);
  void ThrowIfSignalled();
  void ThrowIfStalled();
  void WriteWhatFits();
  int KernelQueue() const;
  bool Backlogged() const;
  void NoteProgress();
  std::optional<Clock::time_point> WakeForOutput(bool frameWaiting) const;
  void ReadInto(std::string& bytes, std::size_t most);
  void TakeLowMark();

  SignalWatch& signals_;
  int in_ = -1;
  int out_ = -1;
  bool restoreTerminal_ = false;
  bool socketIn_ = false;  // a hang-up on it is the caller's, both ways
  termios savedTerminal_{};
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;
  std::chrono::milliseconds stall_ = kLongestStall;
  bool closed_ = false;
  // Output: pending_ from written_ on waits for the line.
  std::string pending_;
  std::size_t written_ = 0;
  bool socket_ = false;      // the output is a socket: its queue can be read
  bool lowMarkSet_ = false;  // a TCP socket given the low mark for unsent bytes
  int savedLowMark_ = 0;
  int savedNoDelay_ = 0;                           // TCP_NODELAY as the BBS had it
  int lastQueue_ = 0;                              // the kernel's queue when last read
  Clock::time_point lastProgress_ = Clock::now();  // when the caller's side last took bytes
};

}  // namespace talav::door
