// The telnet layer for callers who come straight from a telnet client:
// the options the door asks for and agrees to, kept for each direction on
// its own (RFC 1143's Q method, so that no refusal is left out and no
// negotiation can loop), and a filter that takes every command and
// subnegotiation out of the caller's bytes, however the stream is split.
// It learns the window size from NAWS, the terminal's names from TTYPE
// (RFC 1091) and the character set from CHARSET (RFC 2066) where the
// client offers it, and counts the timing marks (RFC 860) the client
// returns for the door's requests. Output is escaped so that a 0xFF byte
// is never read as a command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talav::door {

namespace telnet {
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr unsigned char kEcho = 1, kSuppressGoAhead = 3, kTimingMark = 6, kTerminalType = 24, kWindowSize = 31,
                               kCharset = 42;
// TTYPE's IS and SEND; CHARSET's REQUEST, ACCEPTED and REJECTED.
inline constexpr unsigned char kIs = 0, kSend = 1;
inline constexpr unsigned char kCharsetRequest = 1, kCharsetAccepted = 2, kCharsetRejected = 3;
}  // namespace telnet

struct WindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const WindowSize&) const = default;
};

// What the client said its character set is, through CHARSET.
enum class TelnetCharset { kUtf8, kCp437 };

// IAC WILL ECHO, IAC WILL SGA, IAC DO NAWS, IAC DO TTYPE: the door echoes
// nothing and draws everything itself, and wants the caller's size and
// terminal type.
std::string TelnetOpening();

// Every 0xFF doubled, as telnet wants a data byte 0xFF sent.
std::string EscapedForTelnet(std::string_view bytes);

class TelnetFilter {
 public:
  // At most this many terminal types are asked for (RFC 1091: the client
  // cycles through its list and repeats the last, or the first, at its end).
  static constexpr std::size_t kMostTerminalTypes = 8;

  // At most this many bytes of answers go to one client in all: a client
  // that keeps switching options on and off, or asks for character sets
  // again and again, is answered until then and ignored after.
  static constexpr std::size_t kMostReplyBytes = 2048;

  TelnetFilter();

  // Appends the data bytes of `bytes` to `data`; commands are taken out and
  // answered, subnegotiations read. IAC IAC is the data byte 0xFF.
  void Feed(std::string_view bytes, std::string& data);

  // Answers owed to the client, to be sent; cleared by the call.
  std::string TakeReplies();

  // The window size of the last NAWS subnegotiation not yet taken.
  std::optional<WindowSize> TakeWindowSize();

  // The terminal types the client named so far, upper case, printable
  // ASCII only, in order.
  const std::vector<std::string>& TerminalTypes() const { return terminalTypes_; }
  // Whether the door has stopped asking: the list repeated, reached its
  // bound, or the client refused TTYPE.
  bool TerminalTypesDone() const;
  // The character set agreed through CHARSET, if any.
  std::optional<TelnetCharset> Charset() const { return charset_; }

  // IAC DO TIMING-MARK: a client that agrees returns IAC WILL TIMING-MARK
  // once it has dealt with everything sent before it. A mark is no option
  // that stays on: every request gets one reply, and the door answers no
  // reply, so nothing can loop.
  std::string TimingMarkRequest();
  // Whether the client returns marks: it answered two requests with WILL
  // (a client that took the first WILL to switch an option on would
  // ignore the second request, and every one after), and refused none.
  bool ReturnsTimingMarks() const { return marksReturned_ >= 2 && !marksRefused_; }
  // The marks returned for the door's requests since the last call; a
  // mark nobody asked for counts for nothing.
  int TakeTimingMarks() { return std::exchange(marksUntaken_, 0); }

 private:
  enum class State { kData, kIac, kOption, kSubnegotiation, kSubnegotiationIac };
  // RFC 1143: each side of each option is off, on, or asked to become so.
  enum class Q : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
  void Command(unsigned char command);
  void Option(unsigned char option);
  void TheyWill(unsigned char option, bool will);
  void TheyDo(unsigned char option, bool doIt);
  void TimingMarkReturned(bool will);
  void Reply(unsigned char command, unsigned char option);
  void Answer(const std::string& bytes);
  void Subnegotiate(unsigned char option, std::string_view body);
  void Enabled(unsigned char option);
  void EndSubnegotiation();
  void TerminalTypeIs(std::string_view name);
  void CharsetSubnegotiation(std::string_view body);
  void AskTerminalType();
  void RequestCharset();

  // Longer than any subnegotiation the door reads (a CHARSET request with a
  // few names); the rest of a longer one is read and dropped.
  static constexpr std::size_t kLongestSubnegotiation = 128;

  State state_ = State::kData;
  unsigned char command_ = 0;
  std::string subnegotiation_;
  bool subnegotiationTooLong_ = false;
  std::string replies_;
  std::size_t repliedBytes_ = 0;
  std::array<Q, 256> us_{};    // the door's side (WILL/WONT)
  std::array<Q, 256> them_{};  // the client's side (DO/DONT)
  // Refusals already sent, for each side: a client that offers or asks
  // again what was refused is not answered again, so a flood of offers
  // costs no output.
  std::array<bool, 256> refusedUs_{};
  std::array<bool, 256> refusedThem_{};
  std::optional<WindowSize> windowSize_;
  std::vector<std::string> terminalTypes_;
  bool terminalTypesDone_ = false;
  bool charsetRequested_ = false;
  std::optional<TelnetCharset> charset_;
  int marksAsked_ = 0;  // requests not answered yet
  int marksUntaken_ = 0;
  int marksReturned_ = 0;
  bool marksRefused_ = false;
};

// The encoding a terminal type names: the BBS terminals' and "ANSI" want
// CP437, today's desktop terminals UTF-8; none for a name that says nothing.
std::optional<TelnetCharset> CharsetOfTerminalType(std::string_view name);

}  // namespace talav::door
