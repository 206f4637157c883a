// Reading a PROXY header byte by byte, so a header split at any byte reads
// as a whole one does: the signature is checked as it comes, version 1's
// line is bounded by its longest length and version 2's block by the
// length in its fixed part, before any of the block is held.
#include "frontends/door/proxy_header.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <vector>

namespace talav::door {
namespace {

constexpr std::size_t kSignatureLength = 12;
constexpr std::size_t kInet4Block = 12;  // two addresses and two ports
constexpr std::size_t kInet6Block = 36;

// The numeric text of an address, an IPv4 address mapped into IPv6
// written as the IPv4 address it is.
std::string AddressText(int family, const unsigned char* bytes) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (family == AF_INET6 && std::equal(kMapped, kMapped + 12, bytes)) return AddressText(AF_INET, bytes + 12);
  inet_ntop(family, bytes, text.data(), text.size());
  return text.data();
}

// A port as version 1 writes it: decimal, no sign, no leading zero.
bool ReadPort(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0')) return false;
  port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= 65535;
}

bool ReadAddress(std::string_view text, int family, std::string& address) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  const std::string copy(text);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(family, copy.c_str(), bytes.data()) != 1) return false;
  address = AddressText(family, bytes.data());
  return true;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t space = text.find(' ');
    words.push_back(text.substr(0, space));
    if (space == std::string_view::npos) return words;
    text.remove_prefix(space + 1);
  }
}

}  // namespace

int ProxySignatureIn(std::string_view bytes) {
  for (std::string_view signature : {kProxyLineSignature, kProxyBinarySignature}) {
    const std::size_t common = std::min(bytes.size(), signature.size());
    if (bytes.substr(0, common) != signature.substr(0, common)) continue;
    if (bytes.size() >= signature.size()) return 1;
    return -1;
  }
  return 0;
}

std::size_t ProxyHeaderParser::Feed(std::string_view bytes) {
  std::size_t taken = 0;
  while (state_ == State::kMore && taken < bytes.size()) {
    TakeByte(bytes[taken]);
    ++taken;
  }
  return taken;
}

void ProxyHeaderParser::Fail(std::string problem) {
  state_ = State::kBad;
  problem_ = std::move(problem);
}

void ProxyHeaderParser::Done(ProxiedCaller caller) {
  state_ = State::kDone;
  caller_ = std::move(caller);
}

// Takes one byte of the header (a byte that makes it bad counts as taken).
void ProxyHeaderParser::TakeByte(char byte) {
  held_.push_back(byte);
  if (held_.size() <= kSignatureLength && !CheckStart()) return;
  if (held_.starts_with(kProxyLineSignature)) return TakeLineByte();
  if (held_.size() >= kSignatureLength) TakeBinaryByte();
}

// While the signature comes: false once it is wrong.
bool ProxyHeaderParser::CheckStart() {
  if (ProxySignatureIn(held_) != 0) return true;
  Fail("no PROXY header: the connection began with other bytes");
  return false;
}

void ProxyHeaderParser::TakeLineByte() {
  const unsigned char byte = static_cast<unsigned char>(held_.back());
  const bool afterReturn = held_.size() >= 2 && held_[held_.size() - 2] == '\r';
  if (afterReturn) {
    if (byte != '\n') {
      Fail("a version 1 PROXY header with a carriage return not followed by a line feed");
    } else {
      FinishLine();
    }
    return;
  }
  if (byte != '\r' && (byte < 0x20 || byte > 0x7E)) {
    Fail("a version 1 PROXY header with a byte that is not printable ASCII");
  } else if (held_.size() >= kLongestLine) {
    Fail("a version 1 PROXY header longer than " + std::to_string(kLongestLine) + " bytes");
  }
}

// "PROXY TCP4 SOURCE DESTINATION SOURCE-PORT DESTINATION-PORT", or
// "PROXY UNKNOWN" and anything up to the line's end.
void ProxyHeaderParser::FinishLine() {
  const std::string_view line =
      std::string_view(held_).substr(kProxyLineSignature.size(), held_.size() - kProxyLineSignature.size() - 2);
  const std::vector<std::string_view> words = Words(line);
  ProxiedCaller caller;
  caller.version = 1;
  if (words.front() == "UNKNOWN") return Done(caller);
  const int family = words.front() == "TCP4" ? AF_INET : words.front() == "TCP6" ? AF_INET6 : 0;
  if (family == 0) return Fail("a version 1 PROXY header of no known protocol (TCP4, TCP6 or UNKNOWN)");
  std::string destination;
  int destinationPort = 0;
  if (words.size() != 5 || !ReadAddress(words[1], family, caller.source) ||
      !ReadAddress(words[2], family, destination) || !ReadPort(words[3], caller.sourcePort) ||
      !ReadPort(words[4], destinationPort)) {
    return Fail("a version 1 PROXY header whose addresses or ports are not well formed");
  }
  caller.kind = ProxiedCaller::Kind::kRelayed;
  Done(caller);
}

void ProxyHeaderParser::TakeBinaryByte() {
  const std::size_t at = held_.size() - 1;
  const auto byte = static_cast<unsigned char>(held_.back());
  if (at == 12 && ((byte & 0xF0) != 0x20 || (byte & 0x0F) > 1)) {
    Fail("a version 2 PROXY header of another version or an unknown command");
    return;
  }
  if (at == kBinaryStart - 1) {
    const std::size_t block = static_cast<unsigned char>(held_[14]) * 256u + byte;
    if (block > kLongestBinaryBlock) {
      Fail("a version 2 PROXY header of " + std::to_string(kBinaryStart + block) + " bytes, more than " +
           std::to_string(kLongest));
      return;
    }
    binaryLength_ = kBinaryStart + block;
  }
  if (held_.size() >= kBinaryStart && held_.size() == binaryLength_) FinishBinary();
}

// A local connection (the balancer's own) says nothing of a caller; a
// relayed one names the caller over TCP on IPv4 or IPv6, or no address
// at all (an unspecified or local socket's family). Extensions after the
// addresses are skipped.
void ProxyHeaderParser::FinishBinary() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(held_.data());
  ProxiedCaller caller;
  caller.version = 2;
  if ((bytes[12] & 0x0F) == 0) {
    caller.kind = ProxiedCaller::Kind::kLocal;
    return Done(caller);
  }
  const std::size_t block = held_.size() - kBinaryStart;
  const unsigned char family = bytes[13];
  if (family == 0x00 || family == 0x31) return Done(caller);  // UNSPEC, or a local stream socket
  if (family != 0x11 && family != 0x21) {
    return Fail("a version 2 PROXY header for no stream over IPv4, IPv6 or a local socket");
  }
  const bool inet4 = family == 0x11;
  const std::size_t needed = inet4 ? kInet4Block : kInet6Block;
  if (block < needed) return Fail("a version 2 PROXY header whose block is too short for its addresses");
  const unsigned char* addresses = bytes + kBinaryStart;
  caller.source = AddressText(inet4 ? AF_INET : AF_INET6, addresses);
  const unsigned char* ports = addresses + (inet4 ? 8 : 32);
  caller.sourcePort = ports[0] * 256 + ports[1];
  caller.kind = ProxiedCaller::Kind::kRelayed;
  Done(caller);
}

}  // namespace talav::door
