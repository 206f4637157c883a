// The senders the sysop trusts with a PROXY header (--proxy-from): numeric
// addresses and networks, IPv4 and IPv6, such as "192.0.2.1",
// "10.0.0.0/8" or "2001:db8::/32". An IPv4 caller on a dual-stack socket
// (::ffff:192.0.2.1) is the IPv4 address it is.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/result.hpp"

namespace talav::door {

struct SourceNetwork {
  int family = 0;  // AF_INET or AF_INET6
  std::array<unsigned char, 16> bytes{};
  int bits = 0;  // the prefix's length
  bool operator==(const SourceNetwork&) const = default;
};
using SourceNetworks = std::vector<SourceNetwork>;

// Reads a comma-separated list, or fails saying what is wrong with it. A
// network's address has no bits set past its prefix, so that a slip
// ("10.1.2.3/8") is caught.
Result<SourceNetworks> ReadSourceNetworks(std::string_view text);

// Whether the numeric address `address` lies in one of the networks.
bool Contains(const SourceNetworks& networks, std::string_view address);

}  // namespace talav::door
