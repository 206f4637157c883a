// The opening of a web caller's WebSocket, on the connection lighttpd
// hands the door (talav --door --websocket): the upgrade request read
// within kWebSocketRequestWait and WebSocketRequestParser's bound, then
// answered with 101 and its Sec-WebSocket-Accept, or with a plain 400
// when anything is wrong. Only a local socket's peer (lighttpd on the
// doors' socket) is served: nobody on the Internet can reach the door
// straight and name themselves any address. The caller's address is the
// last X-Forwarded-For entry, which lighttpd itself appends, and counts
// only as a numeric IPv4 or IPv6 address.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "frontends/door/caller_origin.hpp"
#include "kit/signal_watch.hpp"

namespace talav::door {

inline constexpr std::chrono::seconds kWebSocketRequestWait{5};

// The Sec-WebSocket-Accept answer to `key` (RFC 6455, 4.2.2): the base64
// of the SHA-1 of the key and the protocol's own GUID.
std::string WebSocketAccept(std::string_view key);

// The address an X-Forwarded-For entry names, when it is a numeric
// address; empty otherwise.
std::string ForwardedAddress(std::string_view entry);

struct WebSocketOpening {
  CallerOrigin origin;
  std::string early;  // what came after the request: the caller's first frames
};

// Reads and answers the upgrade request on socket `fd`.
WebSocketOpening OpenWebSocket(int fd, SignalWatch& signals, std::chrono::milliseconds wait = kWebSocketRequestWait);

}  // namespace talav::door
