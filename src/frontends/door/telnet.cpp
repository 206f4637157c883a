// The telnet commands, read one byte at a time so that a command split
// across reads is the same command; the options kept with RFC 1143's Q
// method, each side on its own.
#include "frontends/door/telnet.hpp"

#include <algorithm>
#include <utility>

namespace talav::door {

using namespace telnet;

namespace {

// The options the door agrees to on its own side (it echoes nothing and
// draws everything itself; it can name its character set) and asks of or
// accepts from the client (its size, its terminal type, its character set).
bool WeOffer(unsigned char option) { return option == kEcho || option == kSuppressGoAhead || option == kCharset; }
bool WeAccept(unsigned char option) { return option == kWindowSize || option == kTerminalType || option == kCharset; }

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  std::string out;
  for (unsigned char b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A name from the client, upper case, with only printable ASCII kept.
std::string CleanName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c > ' ' && c < 0x7F && out.size() < 40) out.push_back(Upper(c));
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::optional<TelnetCharset> CharsetNamed(std::string_view raw) {
  const std::string name = CleanName(raw);
  if (name == "UTF-8" || name == "UTF8") return TelnetCharset::kUtf8;
  if (name == "IBM437" || name == "CP437" || name == "IBM-437" || name == "CP-437" || name == "437") {
    return TelnetCharset::kCp437;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TelnetCharset> CharsetOfTerminalType(std::string_view raw) {
  const std::string name = CleanName(raw);
  for (std::string_view bbs : {"ANSI", "PCANSI", "SYNCTERM", "NETRUNNER", "MAGITERM", "CTERM", "SCOANSI", "QODEM"}) {
    if (StartsWith(name, bbs)) return TelnetCharset::kCp437;
  }
  for (std::string_view modern : {"XTERM", "TMUX", "SCREEN", "RXVT", "VTE", "GNOME", "KONSOLE", "ALACRITTY", "KITTY",
                                  "FOOT", "WEZTERM", "ITERM", "PUTTY", "LINUX", "ST-", "CONTOUR"}) {
    if (StartsWith(name, modern)) return TelnetCharset::kUtf8;
  }
  if (name.find("UTF") != std::string::npos) return TelnetCharset::kUtf8;
  return std::nullopt;
}

std::string TelnetOpening() {
  return Bytes({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo, kWindowSize, kIac, kDo, kTerminalType});
}

TelnetFilter::TelnetFilter() {
  us_[kEcho] = us_[kSuppressGoAhead] = Q::kWantYes;
  them_[kWindowSize] = them_[kTerminalType] = Q::kWantYes;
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

void TelnetFilter::Option(unsigned char option) {
  if (option == kTimingMark && (command_ == kWill || command_ == kWont)) {
    TimingMarkReturned(command_ == kWill);
  } else if (command_ == kWill || command_ == kWont) {
    TheyWill(option, command_ == kWill);
  } else {
    TheyDo(option, command_ == kDo);
  }
}

std::string TelnetFilter::TimingMarkRequest() {
  ++marksAsked_;
  return Bytes({kIac, kDo, kTimingMark});
}

// The client's reply to a request for a mark: WILL is the mark, WONT a
// refusal. Neither is answered.
void TelnetFilter::TimingMarkReturned(bool will) {
  if (marksAsked_ == 0) return;
  --marksAsked_;
  if (!will) {
    marksRefused_ = true;
    return;
  }
  ++marksReturned_;
  ++marksUntaken_;
}

void TelnetFilter::Reply(unsigned char command, unsigned char option) { Answer(Bytes({kIac, command, option})); }

// An answer is sent whole or not at all, within the client's share.
void TelnetFilter::Answer(const std::string& bytes) {
  if (repliedBytes_ + bytes.size() > kMostReplyBytes) return;
  repliedBytes_ += bytes.size();
  replies_ += bytes;
}

// The client's side of an option (RFC 1143, section 7). A refusal is
// never answered, so no two parties can keep answering each other; an
// offer the door does not take is refused once.
void TelnetFilter::TheyWill(unsigned char option, bool will) {
  Q& q = them_[option];
  if (will) {
    switch (q) {
      case Q::kNo:
        if (WeAccept(option)) {
          q = Q::kYes;
          Reply(kDo, option);
          Enabled(option);
        } else if (!std::exchange(refusedThem_[option], true)) {
          Reply(kDont, option);
        }
        break;
      case Q::kYes: break;
      case Q::kWantNo: q = Q::kNo; break;  // DONT answered by WILL: the client is wrong, the option stays off
      case Q::kWantYes:
        q = Q::kYes;
        Enabled(option);
        break;
    }
  } else {
    if (q == Q::kYes) Reply(kDont, option);
    q = Q::kNo;
    if (option == kTerminalType) terminalTypesDone_ = true;
  }
}

// The door's side of an option, asked of it by the client.
void TelnetFilter::TheyDo(unsigned char option, bool doIt) {
  Q& q = us_[option];
  if (doIt) {
    switch (q) {
      case Q::kNo:
        if (WeOffer(option)) {
          q = Q::kYes;
          Reply(kWill, option);
          Enabled(option);
        } else if (!std::exchange(refusedUs_[option], true)) {
          Reply(kWont, option);
        }
        break;
      case Q::kYes: break;
      case Q::kWantNo: q = Q::kNo; break;
      case Q::kWantYes:
        q = Q::kYes;
        Enabled(option);
        break;
    }
  } else {
    if (q == Q::kYes) Reply(kWont, option);
    q = Q::kNo;
  }
}

// An option just agreed that has a subnegotiation of the door's to start.
void TelnetFilter::Enabled(unsigned char option) {
  if (option == kTerminalType) AskTerminalType();
  if (option == kCharset) RequestCharset();
}

void TelnetFilter::AskTerminalType() {
  if (terminalTypesDone_ || them_[kTerminalType] != Q::kYes) return;
  Answer(Bytes({kIac, kSb, kTerminalType, kSend, kIac, kSe}));
}

// The door names the two character sets it can draw in; the client
// picks one with ACCEPTED.
void TelnetFilter::RequestCharset() {
  if (charsetRequested_) return;
  charsetRequested_ = true;
  Answer(Bytes({kIac, kSb, kCharset, kCharsetRequest}) + ";UTF-8;IBM437" + Bytes({kIac, kSe}));
}

void TelnetFilter::EndSubnegotiation() {
  if (subnegotiationTooLong_ || subnegotiation_.empty()) return;
  const auto option = static_cast<unsigned char>(subnegotiation_[0]);
  Subnegotiate(option, std::string_view(subnegotiation_).substr(1));
}

void TelnetFilter::Subnegotiate(unsigned char option, std::string_view body) {
  const auto at = [body](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(body[i])); };
  if (option == kWindowSize && body.size() == 4) {
    windowSize_ = WindowSize{at(0) * 256 + at(1), at(2) * 256 + at(3)};
  } else if (option == kTerminalType && !body.empty() && at(0) == kIs) {
    TerminalTypeIs(body.substr(1));
  } else if (option == kCharset && !body.empty()) {
    CharsetSubnegotiation(body);
  }
}

// RFC 1091: the client names its types one by one and repeats itself at
// the end of its list; the door asks until then, or the bound.
void TelnetFilter::TerminalTypeIs(std::string_view raw) {
  if (terminalTypesDone_) return;
  const std::string name = CleanName(raw);
  const bool repeated = std::find(terminalTypes_.begin(), terminalTypes_.end(), name) != terminalTypes_.end();
  if (name.empty() || repeated) {
    terminalTypesDone_ = true;
    return;
  }
  terminalTypes_.push_back(name);
  if (terminalTypes_.size() >= kMostTerminalTypes) {
    terminalTypesDone_ = true;
    return;
  }
  AskTerminalType();
}

// RFC 2066: the client's answer to the door's REQUEST, or a REQUEST of
// its own, answered with the first name the door can draw in.
void TelnetFilter::CharsetSubnegotiation(std::string_view body) {
  const auto command = static_cast<unsigned char>(body[0]);
  body.remove_prefix(1);
  if (command == kCharsetAccepted) {
    if (const auto charset = CharsetNamed(body)) charset_ = charset;
    return;
  }
  if (command != kCharsetRequest || body.empty()) return;
  constexpr std::string_view kTranslationTable = "[TTABLE]";
  if (StartsWith(body, kTranslationTable)) body.remove_prefix(std::min(body.size(), kTranslationTable.size() + 1));
  if (body.empty()) return;
  const char separator = body[0];
  body.remove_prefix(1);
  while (true) {
    const auto end = body.find(separator);
    const std::string_view name = body.substr(0, end);
    if (const auto charset = CharsetNamed(name)) {
      charset_ = charset;
      Answer(Bytes({kIac, kSb, kCharset, kCharsetAccepted}) + CleanName(name) + Bytes({kIac, kSe}));
      return;
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  Answer(Bytes({kIac, kSb, kCharset, kCharsetRejected, kIac, kSe}));
}

bool TelnetFilter::TerminalTypesDone() const { return terminalTypesDone_ || them_[kTerminalType] == Q::kNo; }

std::string TelnetFilter::TakeReplies() { return std::exchange(replies_, {}); }

std::optional<WindowSize> TelnetFilter::TakeWindowSize() { return std::exchange(windowSize_, std::nullopt); }

}  // namespace talav::door
