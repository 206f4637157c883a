// The door's log line: to standard error, or, where that is the caller's
// terminal, to the system log, the journal or talav-door.log. syslog(3)
// cannot tell whether anyone listens on /dev/log, and drops the line without
// a word where nobody does; so the line is sent here on a socket of its own,
// in the form syslog(3) gives it, and the next place is tried when the send
// fails.
#include "frontends/door/door_log.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace talav::door {
namespace {

constexpr std::string_view kTag = "talav";

// The line as one line of text: control bytes become "?".
std::string OneLine(std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// RFC 3164 as syslog(3) writes it on the local socket: facility user,
// priority info, the local time, the tag and the process.
std::string SyslogMessage(const std::string& text) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return "<14>" + std::string(stamp) + " " + std::string(kTag) + "[" + std::to_string(getpid()) + "]: " + text;
}

// The journal's native protocol: one field a line, as systemd documents it.
std::string JournalMessage(const std::string& text) {
  return "MESSAGE=" + text + "\nPRIORITY=6\nSYSLOG_FACILITY=1\nSYSLOG_IDENTIFIER=" + std::string(kTag) +
         "\nSYSLOG_PID=" + std::to_string(getpid()) + "\n";
}

class Socket {
 public:
  explicit Socket(int type) : fd_(socket(AF_UNIX, type | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  // Sends it all, never waiting on a listener that has stopped reading.
  bool SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  int fd_;
};

// The system log takes datagrams; a few take a stream, each message ended
// by a NUL byte.
bool SendToSystemLog(const std::string& path, const std::string& message) {
  {
    Socket datagram(SOCK_DGRAM);
    if (datagram.Connect(path)) return datagram.SendAll(message);
    if (errno != EPROTOTYPE) return false;
  }
  Socket stream(SOCK_STREAM);
  return stream.Connect(path) && stream.SendAll(std::string_view(message.c_str(), message.size() + 1));
}

bool SendToJournal(const std::string& path, const std::string& message) {
  Socket datagram(SOCK_DGRAM);
  return datagram.Connect(path) && datagram.SendAll(message);
}

// Appends to a regular file of the account's own, readable by it alone.
bool AppendToFile(const std::string& path, const std::string& text) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat status {};
  bool written = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
  if (written && (status.st_mode & 077) != 0) written = fchmod(fd, status.st_mode & 0700) == 0;
  if (written) {
    const std::string line = text + "\n";
    written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  close(fd);
  return written;
}

}  // namespace

bool IsOrWasTerminal(int fd) {
  if (isatty(fd) != 0) return true;
  return errno == EIO;
}

LogPlace WriteAwayFromCaller(std::string_view line, const LogPlaces& places) {
  const std::string text = OneLine(line);
  if (SendToSystemLog(places.systemLog, SyslogMessage(text))) return LogPlace::kSystemLog;
  if (SendToJournal(places.journal, JournalMessage(text))) return LogPlace::kJournal;
  if (AppendToFile(places.file, text)) return LogPlace::kFile;
  return LogPlace::kNowhere;
}

void WriteDoorLog(std::string_view line, bool underBoard) {
  const bool toStandardError = !IsOrWasTerminal(STDERR_FILENO);
  if (underBoard || !toStandardError) WriteAwayFromCaller(line);
  if (toStandardError) std::cerr << line << "\n" << std::flush;
}

}  // namespace talav::door
