// WebSocket frames (RFC 6455, section 5) as the server side of a call
// reads and writes them. The decoder takes the caller's frames however
// the stream is split and holds nothing of a message but a frame's
// header: the payload of text, binary and continuation frames is the
// caller's bytes, unmasked as it arrives; a ping's payload is kept (at
// most 125 bytes) to be answered; a close ends the call. Anything the
// protocol forbids (an unmasked frame, reserved bits, a control frame cut
// in pieces) or a message longer than kLongestMessage ends it too, with
// the close code that says why. The door's own frames go unmasked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talav::door {

namespace websocket {
inline constexpr unsigned char kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
inline constexpr std::uint16_t kNormalClose = 1000, kProtocolError = 1002, kPolicyViolation = 1008, kTooBig = 1009;
}  // namespace websocket

// One frame with the final bit set.
std::string WebSocketFrame(unsigned char opcode, std::string_view payload);
// A close frame with `code`.
std::string WebSocketClose(std::uint16_t code);

class WebSocketDecoder {
 public:
  // A message (all its frames) longer than this ends the call: the page
  // sends a key or a paste, never more than a few KB.
  static constexpr std::uint64_t kLongestMessage = 64 * 1024;
  static constexpr std::size_t kLongestControl = 125;

  enum class State { kOpen, kClosed, kBad };

  // Appends the payload bytes of `bytes` to `data`; control frames are
  // read, and pongs owed for pings.
  void Feed(std::string_view bytes, std::string& data);

  State state() const { return state_; }
  // The close code to send back: the caller's own close is answered with
  // kNormalClose, a fault with its code.
  std::uint16_t closeCode() const { return closeCode_; }
  // What the caller did wrong, once bad.
  const std::string& problem() const { return problem_; }
  // The pong frames owed for the pings read so far; cleared by the call.
  std::string TakePongs();

 private:
  enum class Step { kHeader, kLength, kMask, kPayload };
  void HeaderByte(unsigned char byte);
  void LengthByte(unsigned char byte);
  void StartFrame();
  void PayloadDone();
  void Refuse(std::uint16_t code, std::string problem);

  State state_ = State::kOpen;
  Step step_ = Step::kHeader;
  std::uint16_t closeCode_ = websocket::kNormalClose;
  std::string problem_;
  unsigned char first_ = 0;      // FIN, RSV and opcode of the frame being read
  unsigned char second_ = 0;     // MASK and the 7-bit length
  std::size_t headerBytes_ = 0;  // header bytes read of the step
  std::size_t lengthBytes_ = 0;  // bytes of the extended length still to come
  std::uint64_t length_ = 0;
  std::uint64_t left_ = 0;  // payload bytes still to come
  unsigned char mask_[4] = {};
  std::uint64_t at_ = 0;             // payload bytes read of the frame, for the mask
  bool inMessage_ = false;           // a text or binary message waits for its continuation
  std::uint64_t messageLength_ = 0;  // of the message being read
  std::string control_;              // a control frame's payload
  std::string pongs_;
};

}  // namespace talav::door
