// The door's WebSocket: the upgrade request and the caller's frames, each
// a table of cases fed whole, cut at every point and a byte at a time;
// the accept key against RFC 6455's own example; and the line on a line
// of the test's own, on the test's clock: pings, pongs, a close and a
// fault, and the door's bytes in binary frames.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "frontends/door/connection.hpp"
#include "frontends/door/websocket_frames.hpp"
#include "frontends/door/websocket_handshake.hpp"
#include "frontends/door/websocket_line.hpp"
#include "frontends/door/websocket_request.hpp"

namespace talav::door {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Every way of feeding `bytes`: whole, cut once at each point, and a byte
// at a time. A long stream is cut at every 61st point only (and at each
// near its ends): fed a byte at a time, it meets every state at a cut.
std::vector<std::vector<std::string>> Cuts(const std::string& bytes) {
  std::vector<std::vector<std::string>> cuts{{bytes}};
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    if (bytes.size() > 1024 && at % 61 != 0 && at > 64 && at + 64 < bytes.size()) continue;
    cuts.push_back({bytes.substr(0, at), bytes.substr(at)});
  }
  std::vector<std::string> single;
  for (char c : bytes) single.emplace_back(1, c);
  cuts.push_back(single);
  return cuts;
}

// --- The upgrade request ----------------------------------------------

const std::string kKey = "dGhlIHNhbXBsZSBub25jZQ==";
const std::string kOpening = "GET / HTTP/1.1\r\nHost: board.example\r\nUpgrade: websocket\r\n";
const std::string kRest = "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + kKey + "\r\n";

struct RequestCase {
  std::string name;
  std::string request;
  WebSocketRequestParser::State state;
  std::string forwardedFor;  // when done
  bool binary = false;       // when done
  std::size_t taken = 0;     // when done: 0 for the whole request
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class WebSocketRequestTable : public testing::TestWithParam<RequestCase> {};

TEST_P(WebSocketRequestTable, ReadsTheSameHoweverTheRequestIsCut) {
  const RequestCase& c = GetParam();
  for (const auto& pieces : Cuts(c.request)) {
    WebSocketRequestParser parser;
    std::size_t taken = 0;
    for (const std::string& piece : pieces) {
      if (parser.state() != WebSocketRequestParser::State::kMore) break;
      taken += parser.Feed(piece);
    }
    ASSERT_EQ(parser.state(), c.state) << c.name << " in " << pieces.size() << " pieces: " << parser.problem();
    if (c.state != WebSocketRequestParser::State::kDone) continue;
    EXPECT_EQ(taken, c.taken == 0 ? c.request.size() : c.taken) << c.name;
    EXPECT_EQ(parser.request().key, kKey) << c.name;
    EXPECT_EQ(parser.request().forwardedFor, c.forwardedFor) << c.name;
    EXPECT_EQ(parser.request().binaryProtocol, c.binary) << c.name;
  }
}

using State = WebSocketRequestParser::State;
const std::string kWhole = kOpening + "Connection: Upgrade\r\n" + kRest;

INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketRequestTable,
    testing::Values(
        RequestCase{"lighttpd's, forged entries first",
                    kWhole + "Sec-WebSocket-Protocol: chat, binary\r\n"
                             "X-Forwarded-For: 6.6.6.6, 7.7.7.7,  127.0.0.7 \r\n\r\n",
                    State::kDone, "127.0.0.7", true},
        RequestCase{"several header lines are one list",
                    kWhole + "X-Forwarded-For: 6.6.6.6\r\nx-forwarded-for: 2001:db8::7\r\n\r\n", State::kDone,
                    "2001:db8::7"},
        RequestCase{"bare LF, any case, Connection a list",
                    "GET /x HTTP/1.1\nUPGRADE: WebSocket\nconnection: keep-alive, upgrade\nsec-websocket-version: "
                    "13\nSEC-WEBSOCKET-KEY: " +
                        kKey + "\n\n",
                    State::kDone, ""},
        RequestCase{"the first frame after it stays for the line", kWhole + "\r\n\x81\x80", State::kDone, "", false,
                    kWhole.size() + 2},
        RequestCase{"cut off", kWhole, State::kMore, ""},
        RequestCase{"a POST", "POST / HTTP/1.1\r\n" + kWhole.substr(16) + "\r\n", State::kBad, ""},
        RequestCase{"HTTP/1.0", "GET / HTTP/1.0\r\n" + kWhole.substr(16) + "\r\n", State::kBad, ""},
        RequestCase{"no upgrade", "GET / HTTP/1.1\r\nConnection: Upgrade\r\n" + kRest + "\r\n", State::kBad, ""},
        RequestCase{"no Connection: upgrade", kOpening + "Connection: keep-alive\r\n" + kRest + "\r\n", State::kBad,
                    ""},
        RequestCase{
            "version 8",
            kOpening + "Connection: Upgrade\r\nSec-WebSocket-Version: 8\r\nSec-WebSocket-Key: " + kKey + "\r\n\r\n",
            State::kBad, ""},
        RequestCase{"two keys", kWhole + "Sec-WebSocket-Key: " + kKey + "\r\n\r\n", State::kBad, ""},
        RequestCase{"a short key",
                    kOpening + "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhl\r\n\r\n",
                    State::kBad, ""},
        RequestCase{"a folded line", kWhole + "X-Forwarded-For: 1.2.3.4\r\n 5.6.7.8\r\n\r\n", State::kBad, ""},
        RequestCase{"a NUL", kWhole + "X-A: a\0b\r\n\r\n"s, State::kBad, ""},
        RequestCase{"longer than 8 KB", kWhole + "X-Pad: " + std::string(8192, 'a') + "\r\n\r\n", State::kBad, ""}));

TEST(WebSocketHandshake, AnswersTheKeyAndReadsOnlyNumericAddresses) {
  EXPECT_EQ(WebSocketAccept(kKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");  // RFC 6455, 1.3
  for (const auto& [entry, address] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.7", "127.0.0.7"},
           {"2001:db8::1", "2001:db8::1"},
           {"", ""},
           {"10.0.0.0/8", ""},
           {"board.example", ""},
           {"1.2.3.4, 5.6.7.8", ""},
           {"../../etc/passwd", ""},
           {"%s%n", ""},
           {"256.1.1.1", ""},
           {"[::1]", ""},
       }) {
    EXPECT_EQ(ForwardedAddress(entry), address) << entry;
  }
}

// The opening on a real local socket: what the door answers, and the
// address and early bytes it keeps.
TEST(WebSocketHandshake, AnswersOnALocalSocketAndRefusesWhatIsWrong) {
  struct Case {
    std::string request;
    std::string answerBegins;
    std::string address;
    bool refused;
    std::string early;
  };
  const std::string forged = "X-Forwarded-For: 198.51.100.1, 127.0.0.7\r\n";
  for (const Case& c : {
           Case{kWhole + forged + "Sec-WebSocket-Protocol: binary\r\n\r\n\x81", "HTTP/1.1 101 ", "127.0.0.7", false,
                "\x81"},
           Case{kWhole + "X-Forwarded-For: board.example\r\n\r\n", "HTTP/1.1 101 ", "", false, ""},
           Case{"GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 400 ", "", true, ""},
           Case{kWhole, "HTTP/1.1 400 ", "", true, ""},  // never finished: 400 at the deadline
       }) {
    std::array<int, 2> fds{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), 0);
    ASSERT_EQ(write(fds[1], c.request.data(), c.request.size()), static_cast<ssize_t>(c.request.size()));
    SignalWatch signals(DoorSignals());
    const WebSocketOpening opening = OpenWebSocket(fds[0], signals, 200ms);
    std::array<char, 512> answer{};
    const ssize_t got = read(fds[1], answer.data(), answer.size());
    const std::string said(answer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(said.substr(0, c.answerBegins.size()), c.answerBegins) << c.request;
    if (!c.refused) {
      EXPECT_NE(said.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
      EXPECT_EQ(said.find("Sec-WebSocket-Protocol: binary") != std::string::npos, !c.early.empty()) << said;
    }
    EXPECT_EQ(opening.origin.address, c.address) << c.request;
    EXPECT_EQ(opening.origin.refusal.empty(), !c.refused) << opening.origin.refusal;
    EXPECT_EQ(opening.early, c.early);
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(WebSocketHandshake, RefusesALineThatIsNoLocalSocket) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int door = accept(listener, nullptr, nullptr);
  const std::string request = kWhole + "X-Forwarded-For: 127.0.0.7\r\n\r\n";
  ASSERT_EQ(write(caller, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  SignalWatch signals(DoorSignals());
  const WebSocketOpening opening = OpenWebSocket(door, signals, 200ms);
  EXPECT_NE(opening.origin.refusal, "");
  EXPECT_EQ(opening.origin.address, "");
  for (const int fd : {listener, caller, door}) close(fd);
}

// --- The caller's frames ----------------------------------------------

// A client's frame: masked with `mask`, the length in its shortest form
// unless `length` names another.
std::string ClientFrame(unsigned char first, const std::string& payload, std::string mask = "\x11\x22\x33\x44",
                        int lengthBytes = -1) {
  std::string frame(1, static_cast<char>(first));
  const std::uint64_t n = payload.size();
  if (lengthBytes < 0) lengthBytes = n < 126 ? 0 : n <= 0xFFFF ? 2 : 8;
  const char maskBit = mask.empty() ? 0 : static_cast<char>(0x80);
  if (lengthBytes == 0) frame.push_back(static_cast<char>(maskBit | n));
  if (lengthBytes == 2)
    frame += std::string{static_cast<char>(maskBit | 126), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  if (lengthBytes == 8) {
    frame.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  frame += mask;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(mask.empty() ? payload[i] : static_cast<char>(payload[i] ^ mask[i % 4]));
  }
  return frame;
}

struct FrameCase {
  std::string name;
  std::string stream;
  std::string data;
  std::string pongs;
  WebSocketDecoder::State state;
  std::uint16_t code = websocket::kNormalClose;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class WebSocketFrameTable : public testing::TestWithParam<FrameCase> {};

TEST_P(WebSocketFrameTable, ReadsTheSameHoweverTheStreamIsCut) {
  const FrameCase& c = GetParam();
  for (const auto& pieces : Cuts(c.stream)) {
    WebSocketDecoder decoder;
    std::string data, pongs;
    for (const std::string& piece : pieces) {
      decoder.Feed(piece, data);
      pongs += decoder.TakePongs();
    }
    ASSERT_EQ(decoder.state(), c.state) << c.name << " in " << pieces.size() << " pieces: " << decoder.problem();
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_EQ(pongs, c.pongs) << c.name;
    if (c.state != WebSocketDecoder::State::kOpen) {
      EXPECT_EQ(decoder.closeCode(), c.code) << c.name;
    }
  }
}

const std::string k300(300, 'k');
using FrameState = WebSocketDecoder::State;

INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketFrameTable,
    testing::Values(
        FrameCase{"keys in text and binary frames", ClientFrame(0x81, "ab") + ClientFrame(0x82, "\x1b[A"), "ab\x1b[A",
                  "", FrameState::kOpen},
        FrameCase{"a 16-bit length, a ping among the pieces of a message",
                  ClientFrame(0x02, k300) + ClientFrame(0x89, "hi") + ClientFrame(0x80, "z"), k300 + "z",
                  WebSocketFrame(websocket::kPong, "hi"), FrameState::kOpen},
        FrameCase{"a 64-bit length, an empty frame, a pong ignored",
                  ClientFrame(0x82, "q", "\x01\x02\x03\x04", 8) + ClientFrame(0x81, "") + ClientFrame(0x8A, "x"), "q",
                  "", FrameState::kOpen},
        FrameCase{"a close ends it", ClientFrame(0x81, "a") + ClientFrame(0x88, "\x03\xe8") + ClientFrame(0x81, "b"),
                  "a", "", FrameState::kClosed},
        FrameCase{"unmasked", ClientFrame(0x81, "a", ""), "", "", FrameState::kBad, websocket::kProtocolError},
        FrameCase{"reserved bits", ClientFrame(0xC1, "a"), "", "", FrameState::kBad, websocket::kProtocolError},
        FrameCase{"an unknown opcode", ClientFrame(0x83, "a"), "", "", FrameState::kBad, websocket::kProtocolError},
        FrameCase{"a ping in pieces", ClientFrame(0x09, "a"), "", "", FrameState::kBad, websocket::kProtocolError},
        FrameCase{"a ping of 126 bytes", ClientFrame(0x89, std::string(126, 'p')), "", "", FrameState::kBad,
                  websocket::kProtocolError},
        FrameCase{"a continuation of nothing", ClientFrame(0x80, "a"), "", "", FrameState::kBad,
                  websocket::kProtocolError},
        FrameCase{"a message inside a message", ClientFrame(0x01, "a") + ClientFrame(0x81, "b"), "a", "",
                  FrameState::kBad, websocket::kProtocolError},
        FrameCase{"1 GB announced: refused at its length, before a byte of it",
                  "\x82\xff\x00\x00\x00\x00\x40\x00\x00\x00"s + std::string(8, 'x'), "", "", FrameState::kBad,
                  websocket::kTooBig},
        FrameCase{"2^63 announced", "\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00"s, "", "", FrameState::kBad,
                  websocket::kProtocolError},
        FrameCase{"a message past 64 KB in small pieces",
                  ClientFrame(0x02, std::string(40000, 'a')) + ClientFrame(0x00, std::string(30000, 'b')),
                  std::string(40000, 'a'), "", FrameState::kBad, websocket::kTooBig}));

TEST(WebSocketFrames, TheDoorsFramesInEachLengthsForm) {
  EXPECT_EQ(WebSocketFrame(websocket::kBinary, "ab"),
            "\x82\x02"
            "ab");
  EXPECT_EQ(WebSocketFrame(websocket::kBinary, k300), "\x82\x7e\x01\x2c" + k300);
  const std::string big(70000, 'b');
  EXPECT_EQ(WebSocketFrame(websocket::kBinary, big), "\x82\x7f\x00\x00\x00\x00\x00\x01\x11\x70"s + big);
  EXPECT_EQ(WebSocketClose(websocket::kTooBig), "\x88\x02\x03\xf1");
}

TEST(WebSocketFrames, PingsFasterThanTheyAreTakenEarnAFewPongsOnly) {
  WebSocketDecoder decoder;
  std::string data, stream;
  for (int i = 0; i < 1000; ++i) stream += ClientFrame(0x89, std::string(125, 'p'));
  decoder.Feed(stream, data);
  EXPECT_EQ(decoder.state(), FrameState::kOpen);
  EXPECT_LE(decoder.TakePongs().size(), 4u * 127u);
}

// --- The line -----------------------------------------------------------

class TestLine final : public Transport {
 public:
  std::string input;
  std::string offered;
  std::optional<Clock::time_point> wokenBy;
  bool gone = false;

  void WaitAndRead(std::optional<Clock::time_point> until, std::string& bytes, bool readInput, bool,
                   std::size_t most) override {
    if (gone) throw LineClosed{LineEnd::kCarrierLost};
    wokenBy = until;
    if (!readInput) return;
    const std::size_t count = std::min(most, input.size());
    bytes += input.substr(0, count);
    input.erase(0, count);
  }
  void Offer(std::string_view bytes) override {
    if (gone) throw LineClosed{LineEnd::kCarrierLost};
    offered += bytes;
  }
  std::size_t Pending() const override { return 0; }
  std::optional<int> KernelQueue() const override { return 0; }
  bool QueueShort() override { return true; }
  bool WakesWhenShort() const override { return false; }
  void Send(std::string_view bytes, std::chrono::milliseconds) override { Offer(bytes); }
  std::optional<WindowSize> TerminalSize() const override { return std::nullopt; }
  bool TakeResize() override { return false; }
  int EndingSignal() const override { return 0; }
};

TEST(WebSocketLine, FramesTheDoorsBytesAnswersPingsAndPingsOnItsClock) {
  Clock::time_point now = Clock::time_point{} + 1h;
  TestLine inner;
  std::string keys;
  {
    WebSocketLine line(inner, ClientFrame(0x81, "ea") + ClientFrame(0x01, "r"), [&] { return now; });
    line.WaitAndRead(std::nullopt, keys, true, false, 2);  // the early frames, no wait, within the read's bound
    EXPECT_EQ(keys, "ea");
    EXPECT_EQ(inner.wokenBy, now);
    line.WaitAndRead(std::nullopt, keys, false, false, 0);  // not read: the keys wait, the line does not
    EXPECT_EQ(keys, "ea");
    EXPECT_EQ(inner.wokenBy, now + kPingInterval);
    line.WaitAndRead(std::nullopt, keys, true, false, 4096);
    EXPECT_EQ(keys, "ear");
    inner.input = ClientFrame(0x80, "ly") + ClientFrame(0x89, "?");
    line.WaitAndRead(now + 1h, keys, true, false, 4096);
    EXPECT_EQ(keys, "early");
    EXPECT_EQ(inner.wokenBy, now + kPingInterval);  // the wait ends for the next ping
    EXPECT_EQ(inner.offered, WebSocketFrame(websocket::kPong, "?"));
    inner.offered.clear();
    line.Offer("screen");
    line.Send("goodbye", 1s);
    EXPECT_EQ(inner.offered,
              WebSocketFrame(websocket::kBinary, "screen") + WebSocketFrame(websocket::kBinary, "goodbye"));
    inner.offered.clear();
    now += kPingInterval;
    line.WaitAndRead(std::nullopt, keys, true, false, 4096);
    EXPECT_EQ(inner.offered, WebSocketFrame(websocket::kPing, ""));
    EXPECT_EQ(inner.wokenBy, now + kPingInterval);
    inner.offered.clear();
  }
  EXPECT_EQ(inner.offered, WebSocketClose(websocket::kNormalClose));  // said at the end
}

// Keys in small messages, more than the line holds for a door that reads none.
std::string Flood() {
  std::string flood;
  while (flood.size() < 2 * WebSocketLine::kLongestUnread) flood += ClientFrame(0x82, std::string(1000, 'f'));
  return flood;
}

TEST(WebSocketLine, ASessionsInputEndsItPast256KBHoweverSlowlyItCame) {
  TestLine inner;
  WebSocketLine line(inner, "");
  std::string keys;
  const std::string message = ClientFrame(0x82, std::string(1000, 'k'));
  try {
    for (int i = 0; i < 300; ++i) {
      inner.input = message;
      line.WaitAndRead(std::nullopt, keys, true, false, 4096);
      keys.clear();  // the door took them
    }
    ADD_FAILURE() << "300 KB and the line goes on";
  } catch (const LineClosed&) {
    EXPECT_EQ(inner.offered, WebSocketClose(websocket::kPolicyViolation));
  }
}

TEST(WebSocketLine, ACloseAFaultOrAFloodIsAnsweredAndEndsTheLineAHangUpEndsItSilently) {
  struct Case {
    std::string input;
    std::string answer;
  };
  for (const Case& c : {Case{ClientFrame(0x88, "\x03\xe8"), WebSocketClose(websocket::kNormalClose)},
                        Case{ClientFrame(0x81, "a", ""), WebSocketClose(websocket::kProtocolError)},
                        Case{"\x82\xff\x00\x00\x00\x00\x40\x00\x00\x00"s, WebSocketClose(websocket::kTooBig)},
                        Case{Flood(), WebSocketClose(websocket::kPolicyViolation)}}) {
    TestLine inner;
    inner.input = c.input;
    std::string keys;
    {
      WebSocketLine line(inner, "");
      try {
        for (int read = 0; read < 1000; ++read) line.WaitAndRead(std::nullopt, keys, false, false, 0);
        ADD_FAILURE() << "the line goes on";
      } catch (const LineClosed& closed) {
        EXPECT_EQ(closed.why, LineEnd::kCarrierLost);
      }
      EXPECT_THROW(line.Offer("x"), LineClosed);
    }
    EXPECT_EQ(inner.offered, c.answer);  // once, not again at the end
  }
  TestLine inner;
  inner.gone = true;
  {
    WebSocketLine line(inner, "");
    std::string keys;
    EXPECT_THROW(line.WaitAndRead(std::nullopt, keys, true, false, 4096), LineClosed);
  }
  EXPECT_EQ(inner.offered, "");
}

}  // namespace
}  // namespace talav::door
