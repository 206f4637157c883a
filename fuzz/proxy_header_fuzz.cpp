// Fuzz target: the PROXY header on any byte stream a sender may open
// with. The input is cut into pieces of 1 to 16 bytes. Rules: the state,
// the caller read, the problem and the bytes taken are the same whether the
// stream comes in those pieces or a byte at a time; the header never takes
// more than the stream or its bound; once done or bad, it takes nothing
// more; a relayed caller's address reads back as a numeric address.
#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/door/proxy_header.hpp"
#include "fuzz_check.hpp"

namespace {

using talav::door::ProxiedCaller;
using talav::door::ProxyHeaderParser;

struct Read {
  ProxyHeaderParser parser;
  std::size_t taken = 0;
  void Feed(std::string_view bytes) { taken += parser.Feed(bytes); }
};

bool Numeric(const std::string& address) {
  std::array<unsigned char, 16> bytes{};
  return inet_pton(AF_INET, address.c_str(), bytes.data()) == 1 ||
         inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Read pieces;
  Read byByte;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::size_t length = 1 + static_cast<unsigned char>(input[at]) % 16;
    pieces.Feed(input.substr(at, length));
    at += length;
  }
  for (char c : input) byByte.Feed(std::string_view(&c, 1));
  FUZZ_REQUIRE(pieces.parser.state() == byByte.parser.state());
  FUZZ_REQUIRE(pieces.taken == byByte.taken);
  FUZZ_REQUIRE(pieces.taken == pieces.parser.taken());
  FUZZ_REQUIRE(pieces.parser.problem() == byByte.parser.problem());
  FUZZ_REQUIRE(pieces.taken <= input.size());
  FUZZ_REQUIRE(pieces.taken <= ProxyHeaderParser::kLongest);
  const ProxiedCaller& caller = pieces.parser.caller();
  FUZZ_REQUIRE(caller.kind == byByte.parser.caller().kind);
  FUZZ_REQUIRE(caller.source == byByte.parser.caller().source);
  FUZZ_REQUIRE(caller.sourcePort == byByte.parser.caller().sourcePort);
  if (pieces.parser.state() != ProxyHeaderParser::State::kMore) {
    FUZZ_REQUIRE(pieces.parser.Feed("more") == 0);
  } else {
    FUZZ_REQUIRE(pieces.taken == input.size());
  }
  if (pieces.parser.state() == ProxyHeaderParser::State::kBad) FUZZ_REQUIRE(!pieces.parser.problem().empty());
  if (pieces.parser.state() == ProxyHeaderParser::State::kDone && caller.kind == ProxiedCaller::Kind::kRelayed) {
    FUZZ_REQUIRE(Numeric(caller.source));
    FUZZ_REQUIRE(caller.sourcePort >= 0 && caller.sourcePort <= 65535);
  }
  return 0;
}
