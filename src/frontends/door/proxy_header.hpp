// The PROXY header a balancer (HAProxy, nginx's stream proxy, stunnel, a
// cloud balancer) puts in front of the caller's bytes to say whom it
// relays: version 1, one line of text, or version 2, a binary block. The
// parser is fed the stream as it comes, in pieces split anywhere, takes
// only the header's own bytes and leaves the rest to the line; it holds at
// most kLongest bytes, and anything that is not a whole, well-formed
// header ends in a problem, as early as the first byte that shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talav::door {

// What a header says.
struct ProxiedCaller {
  enum class Kind {
    kRelayed,  // the caller's own address and port follow
    kLocal,    // the balancer's own connection (its health check): no caller
    kUnknown,  // a relayed connection whose address the balancer could not name
  };
  Kind kind = Kind::kUnknown;
  int version = 0;     // 1 or 2
  std::string source;  // numeric: "203.0.113.7", "2001:db8::7"; empty unless relayed
  int sourcePort = 0;
};

class ProxyHeaderParser {
 public:
  // Version 1's longest line, CR LF included, as the protocol bounds it.
  static constexpr std::size_t kLongestLine = 107;
  // Version 2's fixed part, and the most of its address block and
  // extensions taken: the addresses need 216 bytes at most, and the
  // extensions a balancer adds (an id, TLS facts) fit in the rest.
  static constexpr std::size_t kBinaryStart = 16;
  static constexpr std::size_t kLongestBinaryBlock = 1024;
  static constexpr std::size_t kLongest = kBinaryStart + kLongestBinaryBlock;

  enum class State { kMore, kDone, kBad };

  // Takes the next bytes of the stream; returns how many of them belong
  // to the header (once it is done or bad, no more are taken).
  std::size_t Feed(std::string_view bytes);
  State state() const { return state_; }
  // The header read, once done.
  const ProxiedCaller& caller() const { return caller_; }
  // What was wrong, once bad: for the log line.
  const std::string& problem() const { return problem_; }
  // Bytes the header took from the stream.
  std::size_t taken() const { return held_.size(); }

 private:
  void TakeByte(char byte);
  bool CheckStart();
  void TakeLineByte();
  void TakeBinaryByte();
  void FinishLine();
  void FinishBinary();
  void Fail(std::string problem);
  void Done(ProxiedCaller caller);

  State state_ = State::kMore;
  std::string held_;
  std::size_t binaryLength_ = 0;  // the whole header's, once its length is read
  ProxiedCaller caller_;
  std::string problem_;
};

// The signatures a header begins with.
inline constexpr std::string_view kProxyLineSignature = "PROXY ";
inline constexpr std::string_view kProxyBinarySignature{"\r\n\r\n\0\r\nQUIT\n", 12};

// Whether `bytes`, the first of a stream, are a PROXY header's signature
// or the beginning of one: 1 when they begin with a whole signature, 0
// when they cannot, -1 while too few have come to tell.
int ProxySignatureIn(std::string_view bytes);

}  // namespace talav::door
