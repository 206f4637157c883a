// The caller's origin on a real socket pair: a trusted sender's header,
// whole or in pieces, taken to the last byte and no further; a header from
// anyone else, a bad one, a missing one, or none at all before the
// sender hangs up or the wait ends, each a refusal with its reason. The
// caller's address is given as the test's own: a socket pair has none.
#include "frontends/door/caller_origin.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include "frontends/door/connection.hpp"
#include "frontends/door/proxy_header.hpp"

namespace talav::door {
namespace {

using namespace std::chrono_literals;

const std::string kBalancer = "192.0.2.1";
const std::string kHeader = "PROXY TCP4 203.0.113.7 192.0.2.11 50000 2323\r\n";
const std::string kTelnet = "\xFF\xFB\x18";

class CallerOriginTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_.data()), 0);
    auto trusted = ReadSourceNetworks("10.0.0.0/8,192.0.2.1,2001:db8::/32");
    ASSERT_TRUE(trusted.has_value()) << trusted.error().message;
    trusted_ = std::move(*trusted);
  }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  void Send(std::string_view bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void HangUp() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  CallerOrigin Take(const std::string& peer, std::chrono::milliseconds wait = 2s) {
    return TakeProxyHeader(fds_[0], peer, trusted_, signals_, wait);
  }
  // What the line reads after the header.
  std::string Rest() {
    std::array<char, 256> buffer;
    const ssize_t got = recv(fds_[0], buffer.data(), buffer.size(), MSG_DONTWAIT);
    return got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : "";
  }

  std::array<int, 2> fds_{-1, -1};
  SourceNetworks trusted_;
  SignalWatch signals_{DoorSignals()};
};

TEST_F(CallerOriginTest, TrustedSenderNamesTheCallerAndTheLineKeepsWhatFollows) {
  Send(kHeader + kTelnet);
  const CallerOrigin origin = Take(kBalancer);
  EXPECT_EQ(origin.refusal, "");
  EXPECT_EQ(origin.address, "203.0.113.7");
  EXPECT_EQ(origin.relayedBy, kBalancer);
  EXPECT_EQ(Rest(), kTelnet);
}

TEST_F(CallerOriginTest, AHeaderInPiecesIsWaitedForWithinTheWait) {
  std::thread sender([this] {
    for (std::size_t at = 0; at < kHeader.size(); at += 7) {
      Send(std::string_view(kHeader).substr(at, 7));
      std::this_thread::sleep_for(3ms);
    }
    Send(kTelnet);
  });
  const CallerOrigin origin = Take("10.1.2.3");
  sender.join();
  EXPECT_EQ(origin.refusal, "");
  EXPECT_EQ(origin.address, "203.0.113.7");
  EXPECT_EQ(Rest(), kTelnet);
}

TEST_F(CallerOriginTest, BinaryHeaderFromATrustedIpv6Sender) {
  std::string header(kProxyBinarySignature);
  header += std::string("\x21\x21\x00\x24", 4);
  header += std::string("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x07", 16) + std::string(16, '\0') + "\x01\x02\x09\x13";
  Send(header + "k");
  const CallerOrigin origin = Take("2001:db8:5::1");
  EXPECT_EQ(origin.refusal, "");
  EXPECT_EQ(origin.address, "2001:db8::7");
  EXPECT_EQ(Rest(), "k");
}

TEST_F(CallerOriginTest, TheBalancersOwnCheckIsNoCaller) {
  std::string local(kProxyBinarySignature);
  local += std::string("\x20\x00\x00\x00", 4);
  Send(local);
  const CallerOrigin origin = Take(kBalancer);
  EXPECT_EQ(origin.refusal, "");
  EXPECT_TRUE(origin.balancerOwn);
  EXPECT_EQ(origin.address, kBalancer);
}

TEST_F(CallerOriginTest, AnUnknownConnectionKeepsTheSendersAddress) {
  Send("PROXY UNKNOWN\r\nk");
  const CallerOrigin origin = Take(kBalancer);
  EXPECT_EQ(origin.refusal, "");
  EXPECT_EQ(origin.address, kBalancer);
  EXPECT_EQ(origin.relayedBy, "");
  EXPECT_EQ(Rest(), "k");
}

struct Refused {
  const char* what;
  std::string peer;
  std::string sent;
  bool hangUp;
  std::string reason;  // a part of the refusal
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.what; }

class Refusals : public CallerOriginTest, public testing::WithParamInterface<Refused> {};

// Each refusal names its sender and why, and leaves the bytes unread: the
// door ends the connection without a title.
TEST_P(Refusals, EndTheConnectionWithTheReason) {
  const Refused& c = GetParam();
  Send(c.sent);
  if (c.hangUp) HangUp();
  const CallerOrigin origin = Take(c.peer, 150ms);
  EXPECT_NE(origin.refusal.find(c.reason), std::string::npos) << origin.refusal;
  EXPECT_NE(origin.refusal.find(c.peer.empty() ? "no Internet address" : c.peer), std::string::npos) << origin.refusal;
  EXPECT_FALSE(origin.balancerOwn);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, Refusals,
    testing::Values(
        Refused{"a header from an untrusted caller", "198.51.100.9", kHeader, false, "not a sender named"},
        Refused{"a binary header from an untrusted caller", "198.51.100.9",
                std::string(kProxyBinarySignature) + "\x21\x11", false, "not a sender named"},
        Refused{"a header from a caller next to a trusted network", "11.0.0.1", kHeader, false, "not a sender named"},
        Refused{"a trusted sender without a header", kBalancer, kTelnet + "hello", false, "no PROXY header"},
        Refused{"a trusted sender that sends nothing", kBalancer, "", false, "within 150 ms"},
        Refused{"a trusted sender that hangs up first", kBalancer, "PROXY TCP4 203.0", true, "closed before"},
        Refused{"a trusted sender that hangs up at once", kBalancer, "", true, "closed before"},
        Refused{"a trusted sender's header cut short", kBalancer, "PROXY TCP4 203.0", false, "within 150 ms"},
        Refused{"a malformed header", kBalancer, "PROXY TCP4 203.0.113.7 x 1 2\r\n", false, "not well formed"},
        Refused{"an oversized header", kBalancer, "PROXY UNKNOWN " + std::string(200, 'x'), false, "longer than 107"}));

TEST_F(CallerOriginTest, AnUntrustedCallerIsServedAsThemselvesWithoutAWait) {
  const CallerOrigin silent = Take("198.51.100.9", 10s);  // a caller who waits for the door: nothing waited for
  EXPECT_EQ(silent.refusal, "");
  EXPECT_EQ(silent.address, "198.51.100.9");
  Send(kTelnet + "PROXY TCP4 1.2.3.4 1.2.3.4 1 2\r\n");  // a header after the first byte is only typing
  const CallerOrigin typing = Take("198.51.100.9", 10s);
  EXPECT_EQ(typing.refusal, "");
  EXPECT_EQ(typing.address, "198.51.100.9");
  EXPECT_EQ(Rest().substr(0, 3), kTelnet);
}

TEST_F(CallerOriginTest, AnUntrustedCallersFirstBytesThatMightBeAHeaderAreWaitedForOnlyWithinTheWait) {
  Send("PRO");
  const CallerOrigin origin = Take("198.51.100.9", 60ms);
  EXPECT_EQ(origin.refusal, "");
  EXPECT_EQ(Rest(), "PRO");
}

TEST(SourceNetworks, ReadAndMatch) {
  auto read = ReadSourceNetworks("192.0.2.1,10.0.0.0/8,172.16.0.0/12,2001:db8::/32,::ffff:198.51.100.0/120");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  SourceNetworks networks = std::move(*read);
  for (const char* inside :
       {"192.0.2.1", "10.255.0.1", "172.31.255.255", "2001:db8:ffff::1", "::ffff:10.0.0.1", "198.51.100.7"}) {
    EXPECT_TRUE(Contains(networks, inside)) << inside;
  }
  for (const char* outside : {"192.0.2.2", "11.0.0.0", "172.32.0.0", "2001:db9::1", "", "not an address", "::1"}) {
    EXPECT_FALSE(Contains(networks, outside)) << outside;
  }
  read = ReadSourceNetworks("0.0.0.0/0");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  networks = std::move(*read);
  EXPECT_TRUE(Contains(networks, "203.0.113.7"));
  EXPECT_FALSE(Contains(networks, "2001:db8::1"));
}

TEST(SourceNetworks, SlipsAreRefusedWithWhatIsWrong) {
  struct Wrong {
    const char* text;
    const char* says;
  };
  for (const Wrong& wrong :
       {Wrong{"", "not a numeric"}, Wrong{"localhost", "not a numeric"}, Wrong{"192.0.2.1,", "not a numeric"},
        Wrong{"10.0.0.0/33", "from 0 to 32"}, Wrong{"10.0.0.0/", "from 0 to 32"}, Wrong{"10.0.0.0/+8", "from 0 to 32"},
        Wrong{"10.1.2.3/8", "beyond its /8"}, Wrong{"2001:db8::/129", "from 0 to 128"},
        Wrong{"2001:db8::1/32", "beyond its /32"}, Wrong{"192.0.2.1 10.0.0.1", "not a numeric"}}) {
    const auto read = ReadSourceNetworks(wrong.text);
    ASSERT_FALSE(read.has_value()) << wrong.text;
    const std::string& said = read.error().message;
    EXPECT_NE(said.find(wrong.says), std::string::npos) << wrong.text << ": " << said;
  }
}

}  // namespace
}  // namespace talav::door
