// The door's log line away from the caller's terminal: the system log where
// one listens, else the journal, else talav-door.log, made for its account
// alone. Every place is a path in the test's own folder, so no run meets the
// machine's /dev/log or another run.
#include "frontends/door/door_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace talav::door {
namespace {

namespace fs = std::filesystem;

class Listener {
 public:
  Listener(const fs::path& path, int type) : fd_(socket(AF_UNIX, type, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    if (type == SOCK_STREAM) {
      EXPECT_EQ(listen(fd_, 4), 0);
    }
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // What one sender sent, without waiting for a sender that never came.
  std::string Received(int type) {
    int from = fd_;
    if (type == SOCK_STREAM) from = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
    char buffer[4096];
    const ssize_t n = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (from != fd_ && from >= 0) close(from);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
};

class DoorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/talav-door-log-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    places_.systemLog = (dir_ / "log").string();
    places_.journal = (dir_ / "journal").string();
    places_.file = (dir_ / "talav-door.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string FileText() const {
    std::ifstream in(places_.file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  unsigned FileMode() const {
    struct stat status {};
    EXPECT_EQ(lstat(places_.file.c_str(), &status), 0);
    return status.st_mode & 07777;
  }

  fs::path dir_;
  LogPlaces places_;
};

TEST_F(DoorLog, ASystemLogThatListensTakesTheLineAsSyslogWritesIt) {
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    Listener log(places_.systemLog, type);
    Listener journal(places_.journal, SOCK_DGRAM);
    EXPECT_EQ(WriteAwayFromCaller("talav door: session started", places_), LogPlace::kSystemLog);
    const std::string message = log.Received(type);
    const std::string tail = "talav[" + std::to_string(getpid()) + "]: talav door: session started";
    EXPECT_TRUE(message.starts_with("<14>")) << message;
    EXPECT_NE(message.find(tail), std::string::npos) << message;
    // A stream's messages are ended by a NUL byte, a datagram is one.
    EXPECT_EQ(message.back() == '\0', type == SOCK_STREAM) << message;
    EXPECT_EQ(journal.Received(SOCK_DGRAM), "");
    EXPECT_FALSE(fs::exists(places_.file));
    log.Close();
    fs::remove(places_.systemLog);
    fs::remove(places_.journal);
  }
}

TEST_F(DoorLog, WhereNoSystemLogListensTheJournalTakesIt) {
  // Once with no socket at all, once with one nobody reads any more.
  for (bool stale : {false, true}) {
    std::optional<Listener> gone;
    if (stale) {
      gone.emplace(places_.systemLog, SOCK_DGRAM);
      gone->Close();
    }
    Listener journal(places_.journal, SOCK_DGRAM);
    EXPECT_EQ(WriteAwayFromCaller("talav door: \"X\" left\n", places_), LogPlace::kJournal);
    EXPECT_EQ(journal.Received(SOCK_DGRAM),
              "MESSAGE=talav door: \"X\" left?\nPRIORITY=6\nSYSLOG_FACILITY=1\n"
              "SYSLOG_IDENTIFIER=talav\nSYSLOG_PID=" +
                  std::to_string(getpid()) + "\n");
    EXPECT_FALSE(fs::exists(places_.file));
    fs::remove(places_.systemLog);
    fs::remove(places_.journal);
  }
}

TEST_F(DoorLog, WhereNeitherListensTheLineIsKeptInAFileOnlyTheAccountReads) {
  const mode_t before = umask(0);  // the most open umask makes no difference
  EXPECT_EQ(WriteAwayFromCaller("first", places_), LogPlace::kFile);
  umask(before);
  EXPECT_EQ(FileMode(), 0600u);
  // A file left readable by an older shell loses its group and other bits.
  ASSERT_EQ(chmod(places_.file.c_str(), 0644), 0);
  EXPECT_EQ(WriteAwayFromCaller("second\x1b[2J", places_), LogPlace::kFile);
  EXPECT_EQ(FileMode(), 0600u);
  EXPECT_EQ(FileText(), "first\nsecond?[2J\n");
}

TEST_F(DoorLog, NothingIsWrittenThroughALinkAFifoOrADirectory) {
  const fs::path target = dir_ / "elsewhere";
  { std::ofstream(target) << "kept\n"; }
  fs::create_symlink(target, places_.file);
  EXPECT_EQ(WriteAwayFromCaller("line", places_), LogPlace::kNowhere);
  std::ifstream in(target);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "kept");
  fs::remove(places_.file);

  ASSERT_EQ(mkfifo(places_.file.c_str(), 0600), 0);
  const int reader = open(places_.file.c_str(), O_RDONLY | O_NONBLOCK);  // so that a writer could open it
  EXPECT_EQ(WriteAwayFromCaller("line", places_), LogPlace::kNowhere);
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
  fs::remove(places_.file);

  fs::create_directory(places_.file);
  EXPECT_EQ(WriteAwayFromCaller("line", places_), LogPlace::kNowhere);
}

TEST(DoorLogPlace, ACallersTerminalStaysOneAfterTheHangUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(IsOrWasTerminal(slave));
  close(master);  // the caller hangs up
  EXPECT_TRUE(IsOrWasTerminal(slave));
  close(slave);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_FALSE(IsOrWasTerminal(pipe_ends[1]));  // a BBS's log, or talav-inetd's logger
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  const int file = open("/dev/null", O_WRONLY);
  EXPECT_FALSE(IsOrWasTerminal(file));
  close(file);
}

}  // namespace
}  // namespace talav::door
