// The telnet layer for callers who come straight from a telnet client:
// the options the door asks for, and a filter that takes every command and
// subnegotiation out of the caller's bytes, however the stream is split,
// and learns the window size from NAWS. Output is escaped so that a 0xFF
// byte is never read as a command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talav::door {

namespace telnet {
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                               kSe = 240;
inline constexpr unsigned char kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24, kWindowSize = 31;
}  // namespace telnet

struct WindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const WindowSize&) const = default;
};

// IAC WILL ECHO, IAC WILL SGA, IAC DO NAWS, IAC DO TTYPE: the door echoes
// nothing and draws everything itself, and wants the caller's size.
std::string TelnetOpening();

// Every 0xFF doubled, as telnet wants a data byte 0xFF sent.
std::string EscapedForTelnet(std::string_view bytes);

class TelnetFilter {
 public:
  // Appends the data bytes of `bytes` to `data`; commands are taken out and
  // answered, subnegotiations read. IAC IAC is the data byte 0xFF.
  void Feed(std::string_view bytes, std::string& data);

  // Answers owed to the client (refusals of options the door does not
  // offer), to be sent; cleared by the call.
  std::string TakeReplies();

  // The window size of the last NAWS subnegotiation not yet taken.
  std::optional<WindowSize> TakeWindowSize();

 private:
  enum class State { kData, kIac, kOption, kSubnegotiation, kSubnegotiationIac };
  void Command(unsigned char command);
  void Option(unsigned char option);
  void EndSubnegotiation();

  // Longer than any subnegotiation the door reads (NAWS is 5 bytes);
  // the rest of a longer one is read and dropped.
  static constexpr std::size_t kLongestSubnegotiation = 64;

  State state_ = State::kData;
  unsigned char command_ = 0;
  std::string subnegotiation_;
  bool subnegotiationTooLong_ = false;
  std::string replies_;
  std::array<bool, 256> answered_{};  // each option is refused once, so no loop can start
  std::optional<WindowSize> windowSize_;
};

}  // namespace talav::door
