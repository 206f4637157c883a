// The frame decoder as a state machine over single bytes, and the
// server's frames.
#include "frontends/door/websocket_frames.hpp"

#include <algorithm>
#include <utility>

namespace talav::door {

// Feed drives the decoder: step_ says whether a byte belongs to the header, the extended length or
// the mask, and payload is taken in runs. HeaderByte checks a frame's first two bytes, StartFrame
// runs once the mask is whole, and PayloadDone goes back to the header step. A refusal or a close
// frame takes state_ out of kOpen for good, so later bytes are ignored. Data payload is handed on
// before its message is complete, so a refusal can follow bytes already delivered. WebSocketFrame
// builds the outgoing frames, the decoder's own pongs among them.
std::string WebSocketFrame(unsigned char opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(0x80 | opcode));
  const std::uint64_t length = payload.size();
  // The shortest form that holds the length is used: 125 is one byte, 126 becomes 126, 0, 126, and
  // 65536 becomes 127 and eight bytes, highest first.
  if (length < 126) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

std::string WebSocketClose(std::uint16_t code) {
  const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return WebSocketFrame(websocket::kClose, std::string_view(body, 2));
}

void WebSocketDecoder::Refuse(std::uint16_t code, std::string problem) {
  state_ = State::kBad;
  closeCode_ = code;
  problem_ = std::move(problem);
}

std::string WebSocketDecoder::TakePongs() { return std::exchange(pongs_, {}); }

void WebSocketDecoder::Feed(std::string_view bytes, std::string& data) {
  std::size_t at = 0;
  while (state_ == State::kOpen && at < bytes.size()) {
    if (step_ == Step::kPayload) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size() - at));
      const bool control = (first_ & 0x08) != 0;
      std::string& into = control ? control_ : data;
      for (std::size_t i = 0; i < count; ++i, ++at_) {
        // at_ counts from the frame's start, not the chunk's: if a chunk ended after 5 payload
        // bytes, the next one goes on with mask_[1].
        into.push_back(static_cast<char>(static_cast<unsigned char>(bytes[at + i]) ^ mask_[at_ % 4]));
      }
      at += count;
      left_ -= count;
      if (left_ == 0) PayloadDone();
      continue;
    }
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    if (step_ == Step::kHeader) {
      HeaderByte(byte);
    } else if (step_ == Step::kLength) {
      LengthByte(byte);
    } else {
      // HeaderByte left headerBytes_ at 0, so it can index the mask from its first byte.
      mask_[headerBytes_++] = byte;
      if (headerBytes_ == 4) StartFrame();
    }
  }
}

void WebSocketDecoder::HeaderByte(unsigned char byte) {
  if (headerBytes_ == 0) {
    first_ = byte;
    headerBytes_ = 1;
    return;
  }
  second_ = byte;
  headerBytes_ = 0;
  const unsigned char opcode = first_ & 0x0F;
  const bool final = (first_ & 0x80) != 0;
  const bool control = (opcode & 0x08) != 0;
  if ((first_ & 0x70) != 0) return Refuse(websocket::kProtocolError, "a frame with reserved bits set");
  if ((second_ & 0x80) == 0) return Refuse(websocket::kProtocolError, "an unmasked frame");
  if (opcode > websocket::kBinary && !control) return Refuse(websocket::kProtocolError, "an unknown data frame");
  if (control && opcode > websocket::kPong) return Refuse(websocket::kProtocolError, "an unknown control frame");
  // A 7-bit length of 126 or 127 announces an extended length, so this also keeps control frames
  // out of the length step and control_ within 125 bytes.
  if (control && (!final || (second_ & 0x7F) > kLongestControl)) {
    return Refuse(websocket::kProtocolError, "a control frame in pieces or longer than 125 bytes");
  }
  if (opcode == websocket::kContinuation && !inMessage_) {
    return Refuse(websocket::kProtocolError, "a continuation of no message");
  }
  if ((opcode == websocket::kText || opcode == websocket::kBinary) && inMessage_) {
    return Refuse(websocket::kProtocolError, "a new message before the last one ended");
  }
  length_ = second_ & 0x7F;
  // 126 and 127 are markers, not lengths, so length_ starts again from 0 for LengthByte to build
  // up.
  lengthBytes_ = length_ == 126 ? 2 : length_ == 127 ? 8 : 0;
  if (lengthBytes_ > 0) length_ = 0;
  step_ = lengthBytes_ > 0 ? Step::kLength : Step::kMask;
}

void WebSocketDecoder::LengthByte(unsigned char byte) {
  // lengthBytes_ is still 8 only at the first byte of the eight-byte form.
  if (lengthBytes_ == 8 && (byte & 0x80) != 0) {
    return Refuse(websocket::kProtocolError, "a frame length with its top bit set");
  }
  length_ = (length_ << 8) | byte;
  // Checked as it grows, so a length of 2^63 is refused at its first byte
  // that passes the bound, whatever comes after.
  if (length_ > kLongestMessage) {
    return Refuse(websocket::kTooBig, "a message longer than " + std::to_string(kLongestMessage) + " bytes");
  }
  if (--lengthBytes_ == 0) step_ = Step::kMask;
}

void WebSocketDecoder::StartFrame() {
  headerBytes_ = 0;
  const unsigned char opcode = first_ & 0x0F;
  if ((opcode & 0x08) == 0) {
    if (opcode != websocket::kContinuation) messageLength_ = 0;
    messageLength_ += length_;
    // Each frame may fit while their sum does not: 40000 bytes and a continuation of 30000 make
    // 70000, past 65536.
    if (messageLength_ > kLongestMessage) {
      return Refuse(websocket::kTooBig, "a message longer than " + std::to_string(kLongestMessage) + " bytes");
    }
    // Control frames skip this block, so a ping between two pieces neither ends the message nor
    // counts towards its length.
    inMessage_ = (first_ & 0x80) == 0;
  }
  left_ = length_;
  at_ = 0;
  control_.clear();
  step_ = Step::kPayload;
  // An empty ping or close at the end of a chunk would otherwise wait for the caller's next byte
  // before it took effect.
  if (left_ == 0) PayloadDone();
}

// The pongs owed stay within a few pings' worth: a caller who pings
// faster than it reads gets no more answers, rather than a growing queue.
void WebSocketDecoder::PayloadDone() {
  step_ = Step::kHeader;
  const unsigned char opcode = first_ & 0x0F;
  if (opcode == websocket::kPing) {
    // The bound is 4 * 127 = 508 bytes, and a pong takes its payload plus 2. Four of the longest
    // fit; a fifth is dropped unless TakePongs has emptied the buffer.
    if (pongs_.size() + control_.size() + 2 <= 4 * (kLongestControl + 2)) {
      pongs_ += WebSocketFrame(websocket::kPong, control_);
    }
  } else if (opcode == websocket::kClose) {
    state_ = State::kClosed;
    closeCode_ = websocket::kNormalClose;
  }
  control_.clear();
}

}  // namespace talav::door
