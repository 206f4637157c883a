// Reading the upgrade request line by line: each line is gathered until
// its LF, within the request's bound, and read once whole, so a split
// anywhere changes nothing.
#include "frontends/door/websocket_request.hpp"

#include <algorithm>
#include <cctype>

namespace talav::door {
namespace {

// Feed cuts the bytes into lines and Line passes each one on: the first to RequestLine, later ones
// to Header, and the empty one to Finish. Header only gathers flags and values, because headers
// may come in any order; Finish judges them together and fills in the forwarded entry. Any failed
// check goes through Refuse, which leaves kMore and so stops Feed.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated list of tokens holds `token`, in any case.
bool ListHolds(std::string_view list, std::string_view token) {
  // For "keep-alive, Upgrade" the first pass tests "keep-alive" and cuts through the comma, and
  // the second tests "Upgrade". Without a comma, substr takes the whole rest.
  while (true) {
    const std::size_t comma = list.find(',');
    if (SameLetters(Trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// A header's name: RFC 9110's token characters only.
bool IsToken(std::string_view name) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  // all_of is true of an empty range, so the empty name needs its own test. A space is no token
  // character, so a blank before the colon is refused too.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || kMarks.find(c) != std::string_view::npos;
  });
}

// RFC 6455: the key is 16 bytes in base64, so 22 letters and "==".
bool IsKey(std::string_view key) {
  // The size test comes first and keeps substr(22) and begin() + 22 within the key.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  return std::all_of(key.begin(), key.begin() + 22,
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/'; });
}

}  // namespace

std::size_t WebSocketRequestParser::Feed(std::string_view bytes) {
  std::size_t used = 0;
  while (state_ == State::kMore && used < bytes.size()) {
    const char c = bytes[used++];
    // taken_ runs on across calls and counts line ends too, so the bound holds for the whole
    // request however it is split, and line_ cannot outgrow it.
    if (++taken_ > kLongest) {
      Refuse("a request longer than " + std::to_string(kLongest) + " bytes");
      break;
    }
    if (c != '\n') {
      line_.push_back(c);
      continue;
    }
    // Just one CR is dropped, so a bare LF also ends a line; a CR left anywhere else is refused by
    // Line.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    Line();
    line_.clear();
  }
  return used;
}

void WebSocketRequestParser::Refuse(std::string problem) {
  state_ = State::kBad;
  problem_ = std::move(problem);
}

void WebSocketRequestParser::Line() {
  // The length is given because the set starts with NUL, which would otherwise end the literal at
  // once.
  if (line_.find_first_of(std::string_view("\0\r", 2)) != std::string::npos) {
    Refuse("a control byte in the request");
    return;
  }
  // Tested before the empty line, so a request that opens with a blank line fails in RequestLine
  // instead of reaching Finish.
  if (firstLine_) {
    firstLine_ = false;
    RequestLine();
    return;
  }
  if (line_.empty()) {
    Finish();
    return;
  }
  const std::size_t colon = line_.find(':');
  const std::string_view name = std::string_view(line_).substr(0, colon);
  if (colon == std::string::npos || !IsToken(name)) {
    Refuse("a header line that is no header");  // a folded line too: RFC 9112 forbids them
    return;
  }
  Header(name, Trimmed(std::string_view(line_).substr(colon + 1)));
}

void WebSocketRequestParser::RequestLine() {
  const std::string_view line(line_);
  // 14 is "GET " (4), a target of at least one character and " HTTP/1.1" (9). The first space
  // after the method must be the one before the version, so a target with a space in it is
  // refused.
  if (line.substr(0, 4) != "GET " || line.size() < 14 || line.substr(line.size() - 9) != " HTTP/1.1" ||
      line.find(' ', 4) != line.size() - 9) {
    Refuse("not an HTTP/1.1 GET");
  }
}

void WebSocketRequestParser::Header(std::string_view name, std::string_view value) {
  if (SameLetters(name, "Upgrade")) {
    upgrade_ = upgrade_ || ListHolds(value, "websocket");
  } else if (SameLetters(name, "Connection")) {
    connectionUpgrade_ = connectionUpgrade_ || ListHolds(value, "upgrade");
  } else if (SameLetters(name, "Sec-WebSocket-Version")) {
    // Counted because a later line overwrites the value: Finish refuses a repeated version or key,
    // even if both lines agree.
    ++versions_;
    version13_ = value == "13";
  } else if (SameLetters(name, "Sec-WebSocket-Key")) {
    ++keys_;
    request_.key = std::string(value);
  } else if (SameLetters(name, "Sec-WebSocket-Protocol")) {
    request_.binaryProtocol = request_.binaryProtocol || ListHolds(value, "binary");
  } else if (SameLetters(name, "X-Forwarded-For")) {
    // Several lines are one list, in order (RFC 9110, 5.3).
    forwardedFor_ += forwardedFor_.empty() ? "" : ",";
    // Lines "a" and "b, c" become "a,b, c", so the last entry is still the one added last.
    forwardedFor_ += value;
  }
}

void WebSocketRequestParser::Finish() {
  if (!upgrade_ || !connectionUpgrade_) return Refuse("no WebSocket upgrade asked for");
  if (versions_ != 1 || !version13_) return Refuse("a WebSocket version other than 13");
  if (keys_ != 1 || !IsKey(request_.key)) return Refuse("no one well-formed Sec-WebSocket-Key");
  // The last entry is taken: "a, b" gives "b" once trimmed. With no header at all it stays empty,
  // which is not refused here.
  const std::size_t comma = forwardedFor_.rfind(',');
  request_.forwardedFor =
      std::string(Trimmed(comma == std::string::npos ? std::string_view(forwardedFor_)
                                                     : std::string_view(forwardedFor_).substr(comma + 1)));
  // Leaving kMore ends Feed's loop at this LF, so its return value marks where the caller's first
  // frames begin.
  state_ = State::kDone;
}

}  // namespace talav::door
