// The PROXY header, version 1 and 2, IPv4 and IPv6: each case fed whole,
// cut in two at every byte and a byte at a time, with the caller's first
// bytes behind it, which the header never takes; bad headers end as early
// as the byte that shows them, and no header is held past its bound.
#include "frontends/door/proxy_header.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talav::door {
namespace {

using Kind = ProxiedCaller::Kind;
using State = ProxyHeaderParser::State;

// Behind each header: a telnet client's first command, as HAProxy passes
// it on in the same segment.
const std::string kAfter = "\xFF\xFD\x01typed";

std::string Binary(int command, int family, std::string block) {
  std::string out(kProxyBinarySignature);
  out.push_back(static_cast<char>(0x20 | command));
  out.push_back(static_cast<char>(family));
  out.push_back(static_cast<char>(block.size() >> 8));
  out.push_back(static_cast<char>(block.size() & 0xFF));
  return out + block;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

const std::string kInet4 = Bytes({203, 0, 113, 7, 192, 0, 2, 11, 0xC3, 0x50, 0x09, 0x13});  // :50000 -> :2323
const std::string kInet6 = Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    7,    0x20, 0x01,
                                  0x0d, 0xb8, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0x02, 0x09, 0x13});
const std::string kMapped = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0xFF, 0xFF, 198, 51, 100, 9,  0,    0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192,  0,    2,   11, 0,   80, 0x09, 0x13});

struct Case {
  const char* what;
  std::string header;  // the header's bytes (for a bad one: up to the byte that shows it)
  State state;
  Kind kind = Kind::kUnknown;
  std::string source = "";
  int port = 0;
  std::string problem = "";  // a word of the problem, for a bad one
  bool followed = true;      // the caller's bytes come behind it
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

void Check(const Case& c, const ProxyHeaderParser& parser, std::size_t taken, const std::string& how) {
  EXPECT_EQ(parser.state(), c.state) << how << ": " << parser.problem();
  EXPECT_EQ(taken, c.header.size()) << how;
  EXPECT_LE(parser.taken(), ProxyHeaderParser::kLongest) << how;
  if (c.state == State::kDone) {
    EXPECT_EQ(parser.caller().kind, c.kind) << how;
    EXPECT_EQ(parser.caller().source, c.source) << how;
    EXPECT_EQ(parser.caller().sourcePort, c.port) << how;
  } else {
    EXPECT_NE(parser.problem().find(c.problem), std::string::npos) << how << ": " << parser.problem();
  }
}

class ProxyHeaderTable : public testing::TestWithParam<Case> {};

TEST_P(ProxyHeaderTable, ReadsTheSameHoweverTheStreamIsCut) {
  const Case& c = GetParam();
  const std::string stream = c.header + (c.followed ? kAfter : "");
  {
    ProxyHeaderParser parser;
    Check(c, parser, parser.Feed(stream), "whole");
  }
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ProxyHeaderParser parser;
    std::size_t taken = parser.Feed(std::string_view(stream).substr(0, cut));
    if (taken == cut) taken += parser.Feed(std::string_view(stream).substr(cut));
    Check(c, parser, taken, "cut at " + std::to_string(cut));
  }
  ProxyHeaderParser parser;
  std::size_t taken = 0;
  for (char byte : stream) {
    if (parser.state() != State::kMore) break;
    taken += parser.Feed(std::string_view(&byte, 1));
  }
  Check(c, parser, taken, "a byte at a time");
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ProxyHeaderTable,
    testing::Values(
        Case{"v1 IPv4", "PROXY TCP4 203.0.113.7 192.0.2.11 50000 2323\r\n", State::kDone, Kind::kRelayed, "203.0.113.7",
             50000},
        Case{"v1 IPv6", "PROXY TCP6 2001:db8::7 2001:db8::1 258 2323\r\n", State::kDone, Kind::kRelayed, "2001:db8::7",
             258},
        Case{"v1 IPv4 mapped in IPv6", "PROXY TCP6 ::ffff:198.51.100.9 ::1 80 23\r\n", State::kDone, Kind::kRelayed,
             "198.51.100.9", 80},
        Case{"v1 unknown", "PROXY UNKNOWN ffff:f...f:ffff 1 2\r\n", State::kDone},
        Case{"v1 longest line", "PROXY UNKNOWN " + std::string(107 - 16, 'x') + "\r\n", State::kDone},
        Case{"v2 IPv4", Binary(1, 0x11, kInet4), State::kDone, Kind::kRelayed, "203.0.113.7", 50000},
        Case{"v2 IPv6", Binary(1, 0x21, kInet6), State::kDone, Kind::kRelayed, "2001:db8::7", 258},
        Case{"v2 IPv4 mapped in IPv6", Binary(1, 0x21, kMapped), State::kDone, Kind::kRelayed, "198.51.100.9", 80},
        Case{"v2 with extensions after the addresses",
             Binary(1, 0x11, kInet4 + Bytes({0x05, 0x00, 0x03}) + "abc" + std::string(500, '\0')), State::kDone,
             Kind::kRelayed, "203.0.113.7", 50000},
        Case{"v2 local: the balancer's health check", Binary(0, 0x11, kInet4), State::kDone, Kind::kLocal},
        Case{"v2 local with no addresses", Binary(0, 0x00, ""), State::kDone, Kind::kLocal},
        Case{"v2 unspecified family", Binary(1, 0x00, ""), State::kDone},
        Case{"v2 longest block", Binary(1, 0x11, kInet4 + std::string(1024 - 12, 'z')), State::kDone, Kind::kRelayed,
             "203.0.113.7", 50000},
        // Missing: the caller's own bytes, a telnet command or a typed key.
        Case{"no header: telnet", "\xFF", State::kBad, {}, {}, 0, "no PROXY header"},
        Case{"no header: a key", "PROXZ", State::kBad, {}, {}, 0, "no PROXY header"},
        Case{"no header: lower case", "p", State::kBad, {}, {}, 0, "no PROXY header"},
        Case{"no header: Enter twice", "\r\n\r\n\r", State::kBad, {}, {}, 0, "no PROXY header"},
        // Malformed v1.
        Case{"v1 lone carriage return", "PROXY TCP4 1.2.3.4\rx", State::kBad, {}, {}, 0, "carriage return", false},
        Case{"v1 line feed alone", "PROXY TCP4 1.2.3.4\n", State::kBad, {}, {}, 0, "printable", false},
        Case{"v1 control byte", std::string("PROXY TCP4 \0", 12), State::kBad, {}, {}, 0, "printable", false},
        Case{"v1 no protocol", "PROXY UDP4 1.2.3.4 1.2.3.4 1 2\r\n", State::kBad, {}, {}, 0, "no known protocol"},
        Case{"v1 empty", "PROXY \r\n", State::kBad, {}, {}, 0, "no known protocol"},
        Case{"v1 IPv6 address as TCP4", "PROXY TCP4 ::1 ::1 1 2\r\n", State::kBad, {}, {}, 0, "not well formed"},
        Case{"v1 address by name", "PROXY TCP4 localhost 1.2.3.4 1 2\r\n", State::kBad, {}, {}, 0, "not well formed"},
        Case{"v1 port too large", "PROXY TCP4 1.2.3.4 1.2.3.4 65536 2\r\n", State::kBad, {}, {}, 0, "not well"},
        Case{"v1 port with a leading zero", "PROXY TCP4 1.2.3.4 1.2.3.4 01 2\r\n", State::kBad, {}, {}, 0, "not well"},
        Case{"v1 signed port", "PROXY TCP4 1.2.3.4 1.2.3.4 +1 2\r\n", State::kBad, {}, {}, 0, "not well"},
        Case{"v1 two spaces", "PROXY TCP4  1.2.3.4 1.2.3.4 1 2\r\n", State::kBad, {}, {}, 0, "not well"},
        Case{"v1 a word too many", "PROXY TCP4 1.2.3.4 1.2.3.4 1 2 3\r\n", State::kBad, {}, {}, 0, "not well"},
        Case{"v1 missing port", "PROXY TCP4 1.2.3.4 1.2.3.4 1\r\n", State::kBad, {}, {}, 0, "not well"},
        // Oversized: refused at the 107th byte, never held past it.
        Case{"v1 oversized",
             "PROXY UNKNOWN " + std::string(107 - 14, 'x'),
             State::kBad,
             {},
             {},
             0,
             "longer than 107",
             false},
        Case{"v2 oversized",
             Binary(1, 0x11, "").substr(0, 14) + Bytes({0x04, 0x01}),
             State::kBad,
             {},
             {},
             0,
             "more than 1040",
             false},
        Case{"v2 largest length",
             Binary(1, 0x11, "").substr(0, 14) + Bytes({0xFF, 0xFF}),
             State::kBad,
             {},
             {},
             0,
             "65551 bytes",
             false},
        // Malformed v2.
        Case{"v2 version 1 in the binary form",
             Binary(1, 0x11, kInet4).substr(0, 12) + Bytes({0x11}),
             State::kBad,
             {},
             {},
             0,
             "another version",
             false},
        Case{"v2 unknown command",
             Binary(1, 0x11, kInet4).substr(0, 12) + Bytes({0x22}),
             State::kBad,
             {},
             {},
             0,
             "unknown command",
             false},
        Case{"v2 datagrams", Binary(1, 0x12, kInet4), State::kBad, {}, {}, 0, "no stream"},
        Case{"v2 unknown family", Binary(1, 0x41, kInet4), State::kBad, {}, {}, 0, "no stream"},
        Case{"v2 block too short for IPv4", Binary(1, 0x11, kInet4.substr(0, 11)), State::kBad, {}, {}, 0, "too short"},
        Case{"v2 block too short for IPv6", Binary(1, 0x21, kInet4), State::kBad, {}, {}, 0, "too short"}));

TEST(ProxySignature, TellsAHeaderFromACallersFirstBytes) {
  EXPECT_EQ(ProxySignatureIn(""), -1);
  EXPECT_EQ(ProxySignatureIn("PRO"), -1);
  EXPECT_EQ(ProxySignatureIn("PROXY "), 1);
  EXPECT_EQ(ProxySignatureIn("PROXY TCP4"), 1);
  EXPECT_EQ(ProxySignatureIn("PROXYZ"), 0);
  EXPECT_EQ(ProxySignatureIn(std::string_view("\r\n\r\n\0", 5)), -1);
  EXPECT_EQ(ProxySignatureIn(kProxyBinarySignature), 1);
  EXPECT_EQ(ProxySignatureIn("\xFF\xFD\x01"), 0);
  EXPECT_EQ(ProxySignatureIn("hello"), 0);
}

}  // namespace
}  // namespace talav::door
