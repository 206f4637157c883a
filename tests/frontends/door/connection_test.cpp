// The caller's line at its ends: the last words given up after the
// longest stall when the caller reads nothing; one who hangs up ends the
// session as a lost carrier, whether it is sending or waiting for keys;
// output waits in the door's own bounded buffer, and the kernel's queue is
// read as the pacer needs it: short once the caller has taken it, and
// counted, so that a stall counts from the last byte taken (on the
// test's own clock).
#include "frontends/door/connection.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace talav::door {
namespace {

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    // A small send buffer, so that a caller who reads nothing fills it soon.
    const int small = 4096;
    setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    auto opened = Connection::Open(ConnectionPlace{false, ends_[0]}, signals_, Reader());
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    line_ = std::move(*opened);
  }
  // The test's clock: the real one, until a test sets its own time.
  ClockReader Reader() {
    return [this] { return now_.value_or(Clock::now()); };
  }
  void TearDown() override {
    line_.reset();
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }

  LineEnd SendUntilClosed(std::size_t frames) {
    const std::string frame(64 * 1024, 'x');
    try {
      for (std::size_t i = 0; i < frames; ++i) line_->Send(frame, stall_);
    } catch (const LineClosed& closed) {
      return closed.why;
    }
    return LineEnd::kNone;
  }

  std::optional<Clock::time_point> now_;
  std::chrono::milliseconds stall_ = kLongestStall;
  SignalWatch signals_{DoorSignals()};
  int ends_[2] = {-1, -1};
  std::unique_ptr<Connection> line_;
};

TEST_F(LineTest, ACallerWhoReadsNothingIsLetGoAfterTheLongestStall) {
  stall_ = std::chrono::milliseconds(100);
  EXPECT_EQ(SendUntilClosed(1000), LineEnd::kStalled);
  // Once closed, the line stays closed.
  EXPECT_THROW(line_->Send("more", stall_), LineClosed);
}

TEST_F(LineTest, ACallerWhoHangsUpIsALostCarrierForSendAndForRead) {
  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(SendUntilClosed(1000), LineEnd::kCarrierLost);

  int again[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, again), 0);
  auto opened = Connection::Open(ConnectionPlace{false, again[0]}, signals_);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto reading = std::move(*opened);
  ASSERT_EQ(write(again[1], "AB", 2), 2);
  close(again[1]);
  std::string bytes;
  LineEnd why = LineEnd::kNone;
  try {
    for (int i = 0; i < 10; ++i) reading->WaitAndRead(std::nullopt, bytes);
  } catch (const LineClosed& closed) {
    why = closed.why;
  }
  EXPECT_EQ(bytes, "AB");  // what came before the hang-up is kept
  EXPECT_EQ(why, LineEnd::kCarrierLost);
  reading.reset();
  close(again[0]);
}

// A caller who floods and hangs up: the session ends at the hang-up, not
// once the flood still queued has been read at the keys' pace.
TEST_F(LineTest, AHangUpEndsTheSessionHoweverMuchInputIsStillQueued) {
  const std::string flood(100 * 1024, 'Q');
  std::size_t queued = 0;
  while (queued < flood.size()) {
    const ssize_t n = write(ends_[1], flood.data() + queued, flood.size() - queued);
    if (n <= 0) break;
    queued += static_cast<std::size_t>(n);
  }
  ASSERT_GT(queued, 16u * 1024);
  close(ends_[1]);
  ends_[1] = -1;
  std::string bytes;
  LineEnd why = LineEnd::kNone;
  try {
    for (int i = 0; i < 1000; ++i) line_->WaitAndRead(std::nullopt, bytes, true, false, 16);  // 16 bytes a read
  } catch (const LineClosed& closed) {
    why = closed.why;
  }
  EXPECT_EQ(why, LineEnd::kCarrierLost);
  EXPECT_LE(bytes.size(), 16u);  // one read, not the whole flood
}

TEST_F(LineTest, TheQueueIsShortOnceTheCallerHasTakenIt) {
  EXPECT_TRUE(line_->QueueShort());
  EXPECT_EQ(line_->KernelQueue(), 0);
  line_->Offer(std::string(3000, 'x'));  // more than the short queue
  EXPECT_FALSE(line_->QueueShort());
  EXPECT_GE(line_->KernelQueue(), 3000);  // a local socket counts its buffers' size
  std::string taken(8192, '\0');
  EXPECT_EQ(read(ends_[1], taken.data(), taken.size()), 3000);
  EXPECT_TRUE(line_->QueueShort());
  EXPECT_EQ(line_->KernelQueue(), 0);
}

TEST_F(LineTest, WhatTheLineCannotTakeWaitsInOrderAndBoundedAndNeverBlocks) {
  const auto started = std::chrono::steady_clock::now();
  std::string sent;
  for (char c = 'a'; c <= 'z'; ++c) {
    const std::string part(8 * 1024, c);
    line_->Offer(part);  // returns at once, whatever the caller reads
    sent += part;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_GT(line_->Pending(), 0u);
  std::string got;
  std::string bytes;
  while (got.size() < sent.size()) {
    char buffer[4096];
    const ssize_t count = read(ends_[1], buffer, sizeof buffer);
    ASSERT_GT(count, 0);
    got.append(buffer, static_cast<std::size_t>(count));
    line_->WaitAndRead(std::chrono::steady_clock::now(), bytes);  // writes what now fits
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(line_->Pending(), 0u);
  // Beyond the door's own bound, the caller is taken as gone.
  try {
    for (int i = 0; i < 64; ++i) line_->Offer(std::string(8 * 1024, 'z'));
    ADD_FAILURE() << "the buffer grew without bound";
  } catch (const LineClosed& closed) {
    EXPECT_EQ(closed.why, LineEnd::kStalled);
  }
}

// The pacer over the real line, on a clock of the test's own: a caller
// who reads a little every 100 ms is never stalled, and one who then
// stops is let go the longest stall after its last read.
TEST_F(LineTest, TheStallCountsFromTheLastByteTheCallerTook) {
  now_ = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point& now = *now_;
  Pacer pacer(*line_, Reader());
  pacer.SetLongestStall(std::chrono::milliseconds(400));
  const std::string frame(64 * 1024, 'x');
  pacer.Sent(frame.size(), false);
  line_->Offer(frame);
  std::string bytes;
  for (int tenth = 0; tenth < 10; ++tenth) {
    now += std::chrono::milliseconds(100);
    char buffer[2048];
    ASSERT_GT(read(ends_[1], buffer, sizeof buffer), 0);
    line_->WaitAndRead(now, bytes);  // writes what now fits
    ASSERT_NO_THROW(pacer.Look()) << "after " << tenth + 1 << " reads";
  }
  const auto lastRead = now;
  LineEnd why = LineEnd::kNone;
  try {
    for (int step = 0; step < 100; ++step) {
      now += std::chrono::milliseconds(10);
      line_->WaitAndRead(now, bytes);
      pacer.Look();
    }
  } catch (const LineClosed& closed) {
    why = closed.why;
  }
  EXPECT_EQ(why, LineEnd::kStalled);
  // Within one look (a quarter of the stall) of the stall's end.
  EXPECT_GE(now - lastRead, std::chrono::milliseconds(400));
  EXPECT_LE(now - lastRead, std::chrono::milliseconds(500));
}

// A TCP caller's socket: while the door has it, a frame's writes go out at
// once (no Nagle wait for the caller's delayed acknowledgement) and the
// socket is writable only while little waits unsent; afterwards the BBS
// has its socket back as it gave it.
TEST(TcpLine, FramesGoOutAtOnceAndTheSocketComesBackAsItWas) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const int caller = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int door = accept(listener, nullptr, nullptr);
  ASSERT_GE(door, 0);
  const auto option = [door](int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(door, IPPROTO_TCP, name, &value, &size);
    return value;
  };
  const int lowMarkBefore = option(TCP_NOTSENT_LOWAT);
  const int noDelayBefore = option(TCP_NODELAY);
  {
    SignalWatch signals{DoorSignals()};
    auto opened = Connection::Open(ConnectionPlace{false, door}, signals);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    auto line = std::move(*opened);
    EXPECT_EQ(option(TCP_NODELAY), 1);
    EXPECT_EQ(option(TCP_NOTSENT_LOWAT), Pacer::kShortQueue);
    EXPECT_TRUE(line->WakesWhenShort());
  }
  EXPECT_EQ(option(TCP_NODELAY), noDelayBefore);
  EXPECT_EQ(option(TCP_NOTSENT_LOWAT), lowMarkBefore);
  close(door);
  close(caller);
  close(listener);
}

}  // namespace
}  // namespace talav::door
