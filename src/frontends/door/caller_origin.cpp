// Peeking at the start of the caller's socket for a PROXY header, with
// ppoll and one deadline, and taking exactly the header's bytes.
#include "frontends/door/caller_origin.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "frontends/door/proxy_header.hpp"
#include "kit/unix_io.hpp"

namespace talav::door {
namespace {

enum class Peeked { kSome, kNothingYet, kClosed };

// What waits on the socket, without taking it: at most `most` bytes.
Peeked Peek(int fd, std::string& bytes, std::size_t most) {
  std::array<char, ProxyHeaderParser::kLongest> buffer;
  while (true) {
    const ssize_t count = recv(fd, buffer.data(), std::min(most, buffer.size()), MSG_PEEK | MSG_DONTWAIT);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Peeked::kNothingYet;
    if (count <= 0) return Peeked::kClosed;
    bytes.assign(buffer.data(), static_cast<std::size_t>(count));
    return Peeked::kSome;
  }
}

enum class Woken { kInput, kClosed, kTimeUp, kSignal };

// While bytes wait unread, the socket stays readable: a part of a header
// that waits is looked at again this often, until more comes.
constexpr std::chrono::milliseconds kPartRecheck{10};

// Sleeps until more comes (`waiting`: bytes already wait, so only a
// while), the peer closes, the deadline passes or a signal comes.
Woken WaitForMore(int fd, bool waiting, Clock::time_point deadline, SignalWatch& signals) {
  pollfd input{fd, static_cast<short>(waiting ? POLLRDHUP : POLLIN | POLLRDHUP), 0};
  const auto wake = waiting ? std::min(deadline, Clock::now() + kPartRecheck) : deadline;
  const timespec timeout = TimeoutUntil(wake);
  const int ready = ppoll(&input, 1, &timeout, &signals.WaitMask());
  if (signals.EndingSignal() != 0) return Woken::kSignal;
  if (Clock::now() >= deadline) return Woken::kTimeUp;
  if (ready > 0 && (input.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) return Woken::kClosed;
  return Woken::kInput;
}

// Takes `count` bytes that are known to wait.
bool Consume(int fd, std::size_t count) {
  std::array<char, ProxyHeaderParser::kLongest> buffer;
  while (count > 0) {
    const ssize_t got = recv(fd, buffer.data(), std::min(count, buffer.size()), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// An untrusted caller: refused when the connection begins with a
// signature, waiting only while what came may still become one.
CallerOrigin LookForForeignHeader(int fd, CallerOrigin origin, Clock::time_point deadline, SignalWatch& signals) {
  while (true) {
    std::string bytes;
    if (Peek(fd, bytes, kProxyBinarySignature.size()) != Peeked::kSome) return origin;
    const int signature = ProxySignatureIn(bytes);
    if (signature == 0) return origin;
    if (signature > 0) {
      origin.refusal = "a PROXY header from " + origin.address + ", which is not a sender named by --proxy-from";
      return origin;
    }
    const Woken woken = WaitForMore(fd, true, deadline, signals);
    if (woken == Woken::kSignal) origin.signalled = true;
    if (woken != Woken::kInput) return origin;
  }
}

void TakeCaller(const ProxiedCaller& caller, CallerOrigin& origin) {
  if (caller.kind == ProxiedCaller::Kind::kLocal) origin.balancerOwn = true;
  if (caller.kind != ProxiedCaller::Kind::kRelayed) return;
  origin.relayedBy = origin.address;
  origin.address = caller.source;
}

}  // namespace

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size());
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, text.data(), text.size());
    } else {
      inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size());
    }
  }
  return text.data();
}

CallerOrigin TakeProxyHeader(int fd, const std::string& peer, const SourceNetworks& trusted, SignalWatch& signals,
                             std::chrono::milliseconds wait) {
  CallerOrigin origin;
  origin.address = peer;
  const auto deadline = Clock::now() + wait;
  const std::string sender = peer.empty() ? "a sender of no Internet address" : peer;
  if (!Contains(trusted, peer)) return LookForForeignHeader(fd, origin, deadline, signals);
  ProxyHeaderParser parser;
  std::size_t fed = 0;
  while (true) {
    std::string bytes;
    const Peeked peeked = Peek(fd, bytes, ProxyHeaderParser::kLongest);
    if (peeked == Peeked::kSome && bytes.size() > fed) {
      fed += parser.Feed(std::string_view(bytes).substr(fed));
    }
    if (parser.state() == ProxyHeaderParser::State::kBad) {
      origin.refusal = "from " + sender + ": " + parser.problem();
      return origin;
    }
    if (parser.state() == ProxyHeaderParser::State::kDone) {
      if (!Consume(fd, parser.taken())) {
        origin.refusal = "from " + sender + ": the connection failed as its PROXY header was taken";
      }
      TakeCaller(parser.caller(), origin);
      return origin;
    }
    const Woken woken =
        peeked == Peeked::kClosed ? Woken::kClosed : WaitForMore(fd, peeked == Peeked::kSome, deadline, signals);
    if (woken == Woken::kInput) continue;
    // Closed with a part of a header waiting: peek once more for its rest.
    if (woken == Woken::kClosed && peeked != Peeked::kClosed) {
      std::string rest;
      if (Peek(fd, rest, ProxyHeaderParser::kLongest) == Peeked::kSome && rest.size() > fed) continue;
    }
    origin.signalled = woken == Woken::kSignal;
    origin.refusal = "from " + sender + ": " +
                     (woken == Woken::kTimeUp   ? "no whole PROXY header within " + std::to_string(wait.count()) + " ms"
                      : woken == Woken::kClosed ? "the connection closed before a whole PROXY header came"
                                                : "a signal came before a whole PROXY header");
    return origin;
  }
}

}  // namespace talav::door
