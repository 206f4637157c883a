// Where the caller comes from, learnt before the door's line opens: the
// socket's peer, or, from a sender the sysop trusts (--proxy-from), the
// caller that the sender's PROXY header names. A trusted sender must send
// a whole, well-formed header within kProxyHeaderWait of the connection;
// anyone else who begins with one is refused, since it could name any
// address it likes. The header's bytes are peeked first and taken only
// once they are known to be the header's, so every byte after it stays
// for the line, the telnet client's first commands included.
#pragma once

#include <chrono>
#include <string>

#include "frontends/door/source_networks.hpp"
#include "kit/signal_watch.hpp"

namespace talav::door {

inline constexpr std::chrono::seconds kProxyHeaderWait{3};

struct CallerOrigin {
  std::string address;       // the caller's numeric address; empty when not known
  std::string relayedBy;     // the trusted sender's address, when a header named the caller
  bool balancerOwn = false;  // the sender's own connection (a health check): nobody to serve
  std::string refusal;       // why the connection ends now; empty when it goes on
  bool signalled = false;    // a signal came while the header was awaited
};

// The numeric address of the peer of socket `fd` (an IPv4 caller on a
// dual-stack socket as IPv4); empty when `fd` is no Internet socket.
std::string PeerAddress(int fd);

// Reads the PROXY header on socket `fd` when `peer` is one of `trusted`;
// otherwise looks, without waiting for a caller who sends nothing,
// whether the connection begins with one.
CallerOrigin TakeProxyHeader(int fd, const std::string& peer, const SourceNetworks& trusted, SignalWatch& signals,
                             std::chrono::milliseconds wait = kProxyHeaderWait);

}  // namespace talav::door
