// The door front end: the program served to one caller of a BBS, or of a
// telnet service of its own, over the caller's connection. The screen goes
// out as ANSI-BBS bytes (CP437, or UTF-8 for a UTF-8 terminal), drawn from
// the top-left corner, a frame whenever the line can take one: while it is
// busy the program's changes gather, and the next frame is the difference
// between what the caller has and the screen as it is then, so a slow line
// skips frames and never lags. Keys come back through the telnet layer and
// the shared key decoder, read only while the key queue has room. The
// caller's size and encoding, from whichever source tells, are kept in
// CallerTerminal. The session ends when the caller leaves, hangs up, stops
// reading, idles or runs out of time.
#pragma once

#include <bitset>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kit/ansi/cell_encoder.hpp"
#include "frontends/door/caller_terminal.hpp"
#include "frontends/door/connection.hpp"
#include "frontends/door/input_allowance.hpp"
#include "frontends/door/session_limits.hpp"
#include "frontends/door/telnet.hpp"
#include "kit/framed_frontend.hpp"
#include "kit/key_decoder.hpp"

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

struct DoorSettings {
  bool telnet = false;
  std::optional<ansi::Charset> charset;  // forced by an option; else found out
  bool dropFile = false;                 // a BBS caller: CP437 when nothing answers
  // A caller on a pseudo-terminal of its own (SSH) sends each key whole,
  // as a terminal does; a BBS's line may split a key across packets.
  std::chrono::milliseconds escapeWait = kNetworkEscapeWait;
  std::chrono::seconds idle = kDefaultIdleLimit;
  std::optional<std::chrono::seconds> timeLeft;
};

// With this many keys waiting, the caller's line is not read until the
// program takes some (nor faster than the InputAllowance); the few a read
// decodes beyond it are dropped.
inline constexpr std::size_t kLongestKeyQueue = 4096;
// How long the start waits for the caller's size before drawing anyway.
inline constexpr std::chrono::milliseconds kSizeWait{1500};

class DoorFrontEnd final : public FramedFrontEnd {
 public:
  DoorFrontEnd(Connection& connection, const DoorSettings& settings);

  // Negotiates (telnet), sets the caller's terminal up and learns its size.
  // Returns false when the caller was gone before anything was drawn.
  bool Start();
  // Gives the caller's terminal back: colours reset, wrap and cursor on,
  // the screen cleared, and the farewell (if any) left on it.
  void Finish();
  // A line of plain text for the caller after the screen is given back,
  // when nothing else is to be said (the time limits have their own).
  void SayGoodbye(std::string text) {
    if (farewell_.empty()) farewell_ = std::move(text);
  }

  bool Interactive() const override { return true; }

  Ending ending() const { return ending_; }
  int EndingSignal() const { return connection_.EndingSignal(); }
  // The exit status for the way the session ended (0 for the program's own end).
  int EndingStatus() const;
  // The caller's encoding, and how it was found.
  EncodingFinding Encoding() const { return caller_.Encoding(); }
  // Keys dropped because too many were waiting.
  std::size_t DroppedKeys() const { return droppedKeys_; }

 protected:
  void Present(const Screen& frame) override;
  void WaitForInput(std::optional<Clock::time_point> until) override;

 private:
  [[noreturn]] void EndBy(Ending ending);
  void Send(std::string bytes);
  void SendRaw(const std::string& bytes);
  void SendFrame();
  bool FrameWaiting() const;
  void ReadOnce(std::optional<Clock::time_point> until);
  void TakeKeys(KeyQueue& decoded);
  void LearnSize();
  void UseEncoding();
  void SizeChanged();
  bool Fits(int rows) const;
  void ShowTooSmall(int rows);
  void CheckLimits();
  std::string Text(std::string_view cp437) const;
  void Encode(const Screen& frame, std::string& out);
  void ShowWarning();
  void TakeWarningDown();

  Connection& connection_;
  DoorSettings settings_;
  TelnetFilter telnet_;
  KeyDecoder decoder_;
  ansi::CellEncoder encoder_;
  // The cells presented since the caller's screen last had them all.
  std::bitset<kColumns * kMaxRows> unsent_;
  bool unsentWhole_ = false;
  SessionLimits limits_;
  CallerTerminal caller_;  // the caller's size and encoding, from every source
  ansi::Charset charset_;  // the encoding the caller is drawn in
  InputAllowance allowance_;
  bool noticeShown_ = false;
  int noticeRows_ = 0;
  std::optional<LimitKind> warning_;  // on show over the top row
  bool started_ = false;
  std::string farewell_;
  Ending ending_ = Ending::kProgram;
  bool ended_ = false;
  bool lineClosed_ = false;
  std::size_t droppedKeys_ = 0;
};

}  // namespace talav::door
