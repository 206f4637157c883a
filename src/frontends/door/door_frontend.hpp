// The door front end: the program served to one caller of a BBS, or of a
// telnet service of its own, over the caller's connection. It joins the
// door's three parts on one clock:
//   - the line (DoorLine): the caller's bytes in and out, telnet or raw,
//     bounded, with the Pacer that says when a frame may go and when the
//     caller is gone (docs/architecture.md, "Pacing a slow line");
//   - the view (DoorView): what the caller has been shown and the screen
//     now, with the overlays; a frame is the difference, sent whenever
//     the line can take one, so a slow line skips frames and never lags;
//   - the rules (DoorRules): the session's limits and endings.
// Keys come back through the line and the shared key decoder, read only
// while the key queue has room. The caller's size and encoding, from
// whichever source tells, are kept in CallerTerminal. The session ends
// when the caller leaves, hangs up, stops reading, idles or runs out of
// time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "frontends/door/caller_terminal.hpp"
#include "frontends/door/door_line.hpp"
#include "frontends/door/door_rules.hpp"
#include "frontends/door/door_view.hpp"
#include "frontends/door/transport.hpp"
#include "kit/clock.hpp"
#include "kit/framed_frontend.hpp"
#include "kit/key_decoder.hpp"

namespace talav::door {

struct DoorSettings {
  bool telnet = false;
  std::optional<ansi::Charset> charset;  // forced by an option; else found out
  bool dropFile = false;                 // a BBS caller: CP437 when nothing answers
  // A caller on a pseudo-terminal of its own (SSH) sends each key whole,
  // as a terminal does; a BBS's line may split a key across packets.
  std::chrono::milliseconds escapeWait = kNetworkEscapeWait;
  std::chrono::seconds idle = kDefaultIdleLimit;
  std::optional<std::chrono::seconds> timeLeft;
  std::chrono::seconds sessionLimit = kDefaultSessionLimit;  // the longest, whatever the time left says
};

// With this many keys waiting, the caller's line is not read until the
// program takes some (nor faster than the InputAllowance); the few a read
// decodes beyond it are dropped.
inline constexpr std::size_t kLongestKeyQueue = 4096;
// How long the start waits for the caller's size before drawing anyway.
inline constexpr std::chrono::milliseconds kSizeWait{1500};
// While the notice says the screen is too small, the terminal is asked its
// size again at each key and this often: a terminal switched to a larger
// mode tells nobody (a board passes no NAWS on, a pseudo-terminal of the
// board's does not change), but answers where its far corner is.
inline constexpr std::chrono::seconds kSizeRecheck{3};

class DoorFrontEnd final : public FramedFrontEnd {
 public:
  // `now` reads the session's clock; tests give one of their own.
  DoorFrontEnd(Transport& transport, const DoorSettings& settings, ClockReader now = &Clock::now);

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
  int EndingSignal() const { return line_.transport().EndingSignal(); }
  // The exit status for the way the session ended (0 for the program's own end).
  int EndingStatus() const { return door::EndingStatus(ending_, EndingSignal()); }
  // The caller's encoding, and how it was found.
  EncodingFinding Encoding() const { return caller_.Encoding(); }
  // How the frames are paced.
  Pacing pacing() const { return line_.pacer().pacing(); }
  // Keys dropped because too many were waiting.
  std::size_t DroppedKeys() const { return droppedKeys_; }

 protected:
  void Present(const Screen& frame) override;
  void WaitForInput(std::optional<Clock::time_point> until) override;

 private:
  [[noreturn]] void EndBy(Ending ending);
  // Runs `action` on the line; a line that closes under it ends the session.
  template <typename Action>
  decltype(auto) OnLine(Action&& action) {
    try {
      return action();
    } catch (const LineClosed& closed) {
      EndBy(EndingOf(closed));
    }
  }
  void Send(std::string bytes, Request request = Request::kNone);
  void SendFrame();
  void SendWaitingFrame();
  void ChargeIfBought(std::size_t bytes);
  bool FrameWaiting() const;
  void ReadOnce(std::optional<Clock::time_point> until);
  void DecodeKeys(const std::string& data, bool dry, Clock::time_point asked, Clock::time_point now);
  void TakeKeys(KeyQueue& decoded);
  void LearnSize();
  void AskSizeAgain();
  void UseEncoding();
  void SizeChanged();
  bool Fits(int rows) const;
  void CheckLimits(Clock::time_point now);

  DoorSettings settings_;
  DoorLine line_;
  DoorView view_;
  DoorRules rules_;
  KeyDecoder decoder_;
  KeyQueue decoded_;       // the keys of one read, on their way to arrived(); kept for the next read
  CallerTerminal caller_;  // the caller's size and encoding, from every source
  bool started_ = false;
  bool redrawBought_ = false;                   // the whole redraw waiting was brought by the caller's input
  std::optional<Clock::time_point> heldSince_;  // the line has not been read since (the queue or allowance)
  std::string farewell_;
  Ending ending_ = Ending::kProgram;
  bool ended_ = false;
  bool lineClosed_ = false;
  std::size_t droppedKeys_ = 0;
  // The size asked again while the notice shows, and not answered yet.
  bool sizeAsked_ = false;
  Clock::time_point sizeAskedAt_{};
  Clock::time_point nextSizeAsk_{};  // while the notice shows
};

}  // namespace talav::door
