// The helpers the terminal and the door share: writing all of a buffer to
// a descriptor that may fill up or go away, the raw mode both set, the
// ppoll timeout of a deadline, and the exit status of each way a run ends.
#include "kit/unix_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "console/exit_status.hpp"

namespace talav {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

std::string Drain(int fd) {
  std::string got;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

TEST(WriteAll, WritesEveryByteAndLeavesNothing) {
  Pipe line;
  const std::string text(1000, 'x');
  std::string_view left = text;
  EXPECT_EQ(WriteAll(line.write, left), WriteOutcome::kDone);
  EXPECT_TRUE(left.empty());
  close(line.write);
  line.write = -1;
  EXPECT_EQ(Drain(line.read), text);
}

// A full non-blocking line keeps what it did not take, in order, for the
// next write; nothing is lost or sent twice.
TEST(WriteAll, FullNonBlockingLineKeepsTheRest) {
  Pipe line;
  fcntl(line.write, F_SETFL, O_NONBLOCK);
  fcntl(line.read, F_SETFL, O_NONBLOCK);
  std::string text;
  for (int i = 0; i < 200000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  std::string_view left = text;
  ASSERT_EQ(WriteAll(line.write, left), WriteOutcome::kWouldBlock);
  ASSERT_FALSE(left.empty());
  std::string got = Drain(line.read);
  while (!left.empty()) {
    const WriteOutcome outcome = WriteAll(line.write, left);
    ASSERT_NE(outcome, WriteOutcome::kLost);
    got += Drain(line.read);
  }
  EXPECT_EQ(got, text);
}

TEST(WriteAll, LineWithNoReaderIsLost) {
  Pipe line;
  close(line.read);
  line.read = -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);
  std::string_view left = "gone";
  EXPECT_EQ(WriteAll(line.write, left), WriteOutcome::kLost);
  EXPECT_EQ(left, "gone");
  sigaction(SIGPIPE, &previous, nullptr);
}

// Raw mode turns off everything between the keys and the program that the
// terminal and the door each turned off, whatever the terminal had on.
TEST(RawMode, NothingStandsBetweenKeysAndProgram) {
  termios cooked{};
  cooked.c_iflag = ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | PARMRK | ISTRIP | IGNBRK;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ICANON | ISIG | IEXTEN | ECHO | ECHONL;
  cooked.c_cflag = PARENB | CS7;
  cooked.c_cc[VMIN] = 0;
  cooked.c_cc[VTIME] = 5;
  const termios raw = RawMode(cooked);
  EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | PARMRK | ISTRIP | IGNBRK), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);  // no output processing at all, ONLCR included
  EXPECT_EQ(raw.c_lflag & (ICANON | ISIG | IEXTEN | ECHO | ECHONL), 0u);
  EXPECT_EQ(raw.c_cflag & (PARENB | CSIZE), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

TEST(TimeoutUntil, PassedDeadlineIsZeroAndAFutureOneIsItsDistance) {
  const timespec passed = TimeoutUntil(Clock::now() - std::chrono::seconds(3));
  EXPECT_EQ(passed.tv_sec, 0);
  EXPECT_EQ(passed.tv_nsec, 0);
  const timespec ahead = TimeoutUntil(Clock::now() + std::chrono::milliseconds(2500));
  EXPECT_EQ(ahead.tv_sec, 2);
  EXPECT_GT(ahead.tv_nsec, 0);
  EXPECT_LE(ahead.tv_nsec, 500000000);
}

TEST(ExitStatus, EachWayARunEnds) {
  const struct {
    StopCause cause;
    int signal;
    int status;
  } cases[] = {
      {StopCause::kProgram, 0, 0},
      {StopCause::kSignal, SIGTERM, 143},
      {StopCause::kSignal, SIGINT, 130},
      {StopCause::kLineLost, 0, 129},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitStatus(c.cause, c.signal), c.status) << c.signal;
}

}  // namespace
}  // namespace talav
