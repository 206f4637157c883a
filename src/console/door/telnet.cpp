// The telnet commands, read one byte at a time so that a command split
// across reads is the same command.
#include "console/door/telnet.hpp"

#include <utility>

namespace talav::door {

using namespace telnet;

std::string TelnetOpening() {
  const unsigned char opening[] = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead,
                                   kIac, kDo,   kWindowSize, kIac, kDo, kTerminalType};
  return std::string(reinterpret_cast<const char*>(opening), sizeof opening);
}

std::string EscapedForTelnet(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}

void TelnetFilter::Feed(std::string_view bytes, std::string& data) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(c);
        }
        break;
      case State::kIac:
        if (byte == kIac) {
          data.push_back(c);
          state_ = State::kData;
        } else {
          Command(byte);
        }
        break;
      case State::kOption:
        Option(byte);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (byte == kIac) {
          state_ = State::kSubnegotiationIac;
        } else if (subnegotiation_.size() < kLongestSubnegotiation) {
          subnegotiation_.push_back(c);
        } else {
          subnegotiationTooLong_ = true;
        }
        break;
      case State::kSubnegotiationIac:
        if (byte == kSe) {
          EndSubnegotiation();
          state_ = State::kData;
        } else {
          // IAC IAC inside is a 255 of the values; any other command
          // inside a subnegotiation is a client's mistake and is skipped.
          if (byte == kIac && subnegotiation_.size() < kLongestSubnegotiation) subnegotiation_.push_back(c);
          state_ = State::kSubnegotiation;
        }
        break;
    }
  }
}

void TelnetFilter::Command(unsigned char command) {
  command_ = command;
  if (command == kWill || command == kWont || command == kDo || command == kDont) {
    state_ = State::kOption;
  } else if (command == kSb) {
    subnegotiation_.clear();
    subnegotiationTooLong_ = false;
    state_ = State::kSubnegotiation;
  } else {
    state_ = State::kData;  // NOP, GA, AYT, BRK and the rest carry no key
  }
}

// The client's answers to the door's own requests need nothing more; any
// other option it offers or asks for is refused, once.
void TelnetFilter::Option(unsigned char option) {
  const bool ours = (command_ == kDo || command_ == kDont) ? (option == kEcho || option == kSuppressGoAhead)
                                                           : (option == kWindowSize || option == kTerminalType);
  if (ours || answered_[option]) return;
  if (command_ == kWill) {
    answered_[option] = true;
    replies_ += std::string{static_cast<char>(kIac), static_cast<char>(kDont), static_cast<char>(option)};
  } else if (command_ == kDo) {
    answered_[option] = true;
    replies_ += std::string{static_cast<char>(kIac), static_cast<char>(kWont), static_cast<char>(option)};
  }
}

void TelnetFilter::EndSubnegotiation() {
  if (subnegotiationTooLong_ || subnegotiation_.size() != 5 ||
      static_cast<unsigned char>(subnegotiation_[0]) != kWindowSize) {
    return;
  }
  const auto at = [this](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(subnegotiation_[i])); };
  windowSize_ = WindowSize{at(1) * 256 + at(2), at(3) * 256 + at(4)};
}

std::string TelnetFilter::TakeReplies() { return std::exchange(replies_, {}); }

std::optional<WindowSize> TelnetFilter::TakeWindowSize() { return std::exchange(windowSize_, std::nullopt); }

}  // namespace talav::door
