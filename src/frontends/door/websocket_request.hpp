// The upgrade request that lighttpd hands the door of a web caller: an
// HTTP/1.1 GET asking for a WebSocket (RFC 6455, section 4.2.1), read a
// byte at a time however it is split, and never more than kLongest bytes.
// Only what the door needs is kept: the key it answers, whether the
// "binary" subprotocol (the page's) is offered, and the
// X-Forwarded-For value, whose last entry is the address lighttpd itself
// appends (whatever the caller wrote before it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talav::door {

struct WebSocketRequest {
  std::string key;              // Sec-WebSocket-Key, as sent
  std::string forwardedFor;     // the last entry of X-Forwarded-For, spaces trimmed; empty when none
  bool binaryProtocol = false;  // Sec-WebSocket-Protocol offers "binary", as the page asks for
};

class WebSocketRequestParser {
 public:
  // A request's line and headers together; lighttpd's own bound on a
  // header is 8 KB too.
  static constexpr std::size_t kLongest = 8192;

  enum class State { kMore, kDone, kBad };

  // Reads from `bytes` up to the end of the request's headers at most;
  // returns how many bytes were taken (the rest belongs to the line).
  std::size_t Feed(std::string_view bytes);

  State state() const { return state_; }
  // What is wrong with the request, once bad.
  const std::string& problem() const { return problem_; }
  // The request, once done.
  const WebSocketRequest& request() const { return request_; }

 private:
  void Line();
  void RequestLine();
  void Header(std::string_view name, std::string_view value);
  void Finish();
  void Refuse(std::string problem);

  State state_ = State::kMore;
  std::string problem_;
  std::string line_;
  std::size_t taken_ = 0;
  bool firstLine_ = true;
  bool upgrade_ = false;
  bool connectionUpgrade_ = false;
  int versions_ = 0;
  bool version13_ = false;
  int keys_ = 0;
  std::string forwardedFor_;
  WebSocketRequest request_;
};

}  // namespace talav::door
