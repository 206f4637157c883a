// Reading the trusted senders and matching a caller's address against
// them, byte by byte under each prefix.
#include "frontends/door/source_networks.hpp"

#include <arpa/inet.h>

#include <charconv>

namespace talav::door {
namespace {

// The leading 12 bytes of ::ffff:a.b.c.d; the IPv4 address is the four bytes after them.
constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// A numeric address, an IPv4 address mapped into IPv6 taken as IPv4.
bool ReadAddress(std::string_view text, SourceNetwork& address) {
  // inet_pton stops at the first NUL, so text with one inside would be read only up to it and the
  // rest ignored.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  // An IPv4 address fills only the first four bytes. The other twelve must be zero, because
  // ReadNetwork checks the bits past the prefix up to bit 127.
  address.bytes = {};
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.family = AF_INET;
    address.bits = 32;
    return true;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) return false;
  address.family = AF_INET6;
  address.bits = 128;
  if (std::equal(kMapped.begin(), kMapped.end(), address.bytes.begin())) {
    std::array<unsigned char, 16> v4{};
    std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.begin());
    address.bytes = v4;
    address.family = AF_INET;
    address.bits = 32;
  }
  return true;
}

// A /0 matches every address, and a /128 returns before a[16] would be read.
bool SameUnder(const std::array<unsigned char, 16>& a, const std::array<unsigned char, 16>& b, int bits) {
  for (int i = 0; i < bits / 8; ++i) {
    if (a[i] != b[i]) return false;
  }
  if (bits % 8 == 0) return true;
  // For a /20, two whole bytes are compared above and 20 % 8 = 4 gives the mask 0xF0 for the
  // third.
  const auto mask = static_cast<unsigned char>(0xFF << (8 - bits % 8));
  return (a[bits / 8] & mask) == (b[bits / 8] & mask);
}

Result<void> ReadNetwork(std::string_view text, SourceNetwork& network) {
  const std::size_t slash = text.find('/');
  if (!ReadAddress(text.substr(0, slash), network)) return Failure{"not a numeric IPv4 or IPv6 address"};
  if (slash == std::string_view::npos) return {};
  // An IPv4 network written mapped into IPv6 counts its prefix in IPv6's bits.
  const int mappedBits = network.family == AF_INET && text.find(':') != std::string_view::npos ? 96 : 0;
  const std::string_view bits = text.substr(slash + 1);
  int prefix = -1;
  const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  // from_chars stops at the first character that is no digit, so "8x" is caught by the end check;
  // it does read "-1", which the lower bound refuses.
  if (bits.empty() || error != std::errc{} || end != bits.data() + bits.size() || prefix < mappedBits ||
      prefix > network.bits + mappedBits) {
    return Failure{"a prefix length from " + std::to_string(mappedBits) + " to " +
                   std::to_string(network.bits + mappedBits) + " goes after the /"};
  }
  prefix -= mappedBits;
  std::array<unsigned char, 16> masked = network.bytes;
  for (int bit = prefix; bit < 128; ++bit) masked[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
  if (masked != network.bytes) return Failure{"has address bits set beyond its /" + std::to_string(prefix)};
  // Without a slash this is not reached, and the full 32 or 128 bits match a single address.
  network.bits = prefix;
  return {};
}

}  // namespace

Result<SourceNetworks> ReadSourceNetworks(std::string_view text) {
  SourceNetworks networks;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    SourceNetwork network;
    // Nothing is trimmed or skipped: an empty list, a trailing comma or a space beside an address
    // fails the whole list.
    if (const Result<void> read = ReadNetwork(item, network); !read) {
      return Failure{"\"" + std::string(item.substr(0, 64)) + "\": " + read.error().message};
    }
    networks.push_back(network);
    if (comma == std::string_view::npos) return networks;
    text.remove_prefix(comma + 1);
  }
}

bool Contains(const SourceNetworks& networks, std::string_view address) {
  SourceNetwork caller;
  if (!ReadAddress(address, caller)) return false;
  for (const SourceNetwork& network : networks) {
    if (network.family == caller.family && SameUnder(network.bytes, caller.bytes, network.bits)) return true;
  }
  return false;
}

}  // namespace talav::door
