// The caller's line at its ends: a caller who stops reading is let go after
// the longest stall instead of holding the session for ever, and one who
// hangs up ends the session as a lost carrier, whether it is sending or
// waiting for keys.
#include "console/door/connection.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    std::string error;
    line_ = Connection::Open(ConnectionPlace{false, ends_[0]}, signals_, error);
    ASSERT_NE(line_, nullptr) << error;
  }
  void TearDown() override {
    line_.reset();
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }

  LineEnd SendUntilClosed(std::size_t frames) {
    const std::string frame(64 * 1024, 'x');
    try {
      for (std::size_t i = 0; i < frames; ++i) line_->Send(frame);
    } catch (const LineClosed& closed) {
      return closed.why;
    }
    return LineEnd::kNone;
  }

  SignalWatch signals_{DoorSignals()};
  int ends_[2] = {-1, -1};
  std::unique_ptr<Connection> line_;
};

TEST_F(LineTest, ACallerWhoReadsNothingIsLetGoAfterTheLongestStall) {
  line_->SetLongestStall(std::chrono::milliseconds(100));
  EXPECT_EQ(SendUntilClosed(1000), LineEnd::kStalled);
  // Once closed, the line stays closed.
  EXPECT_THROW(line_->Send("more"), LineClosed);
}

TEST_F(LineTest, ACallerWhoHangsUpIsALostCarrierForSendAndForRead) {
  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(SendUntilClosed(1000), LineEnd::kCarrierLost);

  std::string error;
  int again[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, again), 0);
  auto reading = Connection::Open(ConnectionPlace{false, again[0]}, signals_, error);
  ASSERT_NE(reading, nullptr) << error;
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

}  // namespace
}  // namespace talav::door
