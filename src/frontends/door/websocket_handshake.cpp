// Reading the upgrade request with ppoll and one deadline, and the
// answers, written without ever waiting on the caller: lighttpd takes a
// few hundred bytes at once.
#include "frontends/door/websocket_handshake.hpp"

#include <errno.h>
#include <nettle/base64.h>
#include <nettle/sha1.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>

#include "frontends/door/source_networks.hpp"
#include "frontends/door/websocket_request.hpp"
#include "kit/unix_io.hpp"

namespace talav::door {
namespace {

// OpenWebSocket refuses anything but a local socket, then feeds what ReadSome gets to a
// WebSocketRequestParser until the request is whole or bad. A good request is answered with the
// 101 built from its key, and its forwarded address goes into the origin. A failure sets
// origin.refusal instead, and a bad or late request also gets the 400.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Content-Length must match the body: "Bad Request" is 11 bytes and the LF makes 12.
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
    "Bad Request\n";

bool IsLocalSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // getsockname fails on a pipe or a terminal, which therefore counts as not local.
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

// One try: what does not fit now is not waited for.
void Answer(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL makes a peer that has gone an error return here rather than a SIGPIPE that
    // could end the process.
    const ssize_t sent = send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// The page asks for the "binary" subprotocol, and a browser drops a line
// whose answer does not name the one it asked for.
std::string SwitchingProtocols(const WebSocketRequest& request) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         WebSocketAccept(request.key) + "\r\n" + (request.binaryProtocol ? "Sec-WebSocket-Protocol: binary\r\n" : "") +
         "\r\n";
}

// kSome means only that reading may go on: after an interrupted or empty read it comes with no
// bytes.
enum class Got { kSome, kClosed, kTimeUp, kSignal };

Got ReadSome(int fd, Clock::time_point deadline, SignalWatch& signals, std::string& bytes) {
  pollfd input{fd, POLLIN, 0};
  const timespec timeout = TimeoutUntil(deadline);
  // WaitMask() is in force only during the sleep, and ppoll swaps it in atomically.
  const int ready = ppoll(&input, 1, &timeout, &signals.WaitMask());
  // Asked before the result of ppoll, so an ending signal wins over both a timeout and waiting
  // input. Any other interruption falls through to recv, which does not block.
  if (signals.EndingSignal() != 0) return Got::kSignal;
  if (ready == 0) return Got::kTimeUp;
  std::array<char, 2048> buffer;
  const ssize_t count = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Got::kSome;
  if (count <= 0) return Got::kClosed;
  bytes.assign(buffer.data(), static_cast<std::size_t>(count));
  return Got::kSome;
}

}  // namespace

std::string WebSocketAccept(std::string_view key) {
  sha1_ctx hash;
  sha1_init(&hash);
  // The key is hashed as the text that was sent, not decoded from base64 first.
  sha1_update(&hash, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  sha1_update(&hash, kGuid.size(), reinterpret_cast<const std::uint8_t*>(kGuid.data()));
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest;
  sha1_digest(&hash, digest.size(), digest.data());
  // 20 digest bytes make 28 characters. No NUL is added, so the string is built with an explicit
  // size.
  std::array<char, BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE)> text;
  base64_encode_raw(text.data(), digest.size(), digest.data());
  return std::string(text.data(), text.size());
}

std::string ForwardedAddress(std::string_view entry) {
  // A range or a list is turned away before ReadSourceNetworks is asked, since only a single
  // address can name a caller.
  if (entry.empty() || entry.find('/') != std::string_view::npos || entry.find(',') != std::string_view::npos) {
    return {};
  }
  return ReadSourceNetworks(entry).has_value() ? std::string(entry) : std::string();
}

WebSocketOpening OpenWebSocket(int fd, SignalWatch& signals, std::chrono::milliseconds wait) {
  WebSocketOpening opening;
  CallerOrigin& origin = opening.origin;
  if (!IsLocalSocket(fd)) {
    origin.refusal = "--websocket serves a local socket's peer (lighttpd) only, and this line is none";
    return opening;
  }
  // Fixed once for all reads, so a peer that sends a byte at a time gains no more time.
  const auto deadline = Clock::now() + wait;
  WebSocketRequestParser parser;
  while (parser.state() == WebSocketRequestParser::State::kMore) {
    std::string bytes;
    const Got got = ReadSome(fd, deadline, signals, bytes);
    if (got != Got::kSome) {
      origin.signalled = got == Got::kSignal;
      origin.refusal = got == Got::kTimeUp ? "no whole WebSocket request within " + std::to_string(wait.count()) + " ms"
                       : got == Got::kClosed ? "the connection closed before a whole WebSocket request came"
                                             : "a signal came before a whole WebSocket request";
      if (got == Got::kTimeUp) Answer(fd, kBadRequest);
      return opening;
    }
    // Feed stops right after the blank line that ends the request. If a read of 300 bytes holds
    // the last 280 of it, the other 20 are already off the socket and must go on in early.
    const std::size_t used = parser.Feed(bytes);
    if (parser.state() == WebSocketRequestParser::State::kDone) opening.early = bytes.substr(used);
  }
  if (parser.state() == WebSocketRequestParser::State::kBad) {
    Answer(fd, kBadRequest);
    origin.refusal = "a bad WebSocket request: " + parser.problem();
    return opening;
  }
  // An entry that is no numeric address leaves origin.address empty; the upgrade is still answered
  // with 101.
  origin.address = ForwardedAddress(parser.request().forwardedFor);
  Answer(fd, SwitchingProtocols(parser.request()));
  return opening;
}

}  // namespace talav::door
