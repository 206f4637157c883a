// Where the door's log lines go: standard error, for the BBS's log or the
// journal, unless standard error is the caller's own terminal (a session
// over SSH or under a BBS, whose pseudo-terminal is all three standard
// streams). Then they go, like talav-inetd's, to the system log where one
// listens, else to the journal, else to a file only the service's account
// can read, and the caller's screen shows nothing but the form. Under a
// board, the line goes to the system log as well, first: a board may stop
// reading the door's standard error once its caller hangs up (Synchronet
// does, before it sends SIGHUP), and the session's line comes after that.
#pragma once

#include <string>
#include <string_view>

namespace talav::door {

// Writes one line (without its newline) where the log goes; `underBoard`:
// to the system log as well. The text is data, never a format.
void WriteDoorLog(std::string_view line, bool underBoard = false);

// Whether fd is a terminal, or was one: once the caller has hung up, their
// terminal answers every question with EIO, yet the session line that says
// so must still stay off it.
bool IsOrWasTerminal(int fd);

// The places a line goes to, in order, when it must not reach standard
// error: the system log's socket, the journal's own socket, and a file in
// the working directory.
struct LogPlaces {
  std::string systemLog = "/dev/log";
  std::string journal = "/run/systemd/journal/socket";
  std::string file = "talav-door.log";
};

enum class LogPlace { kSystemLog, kJournal, kFile, kNowhere };

// Sends the line to the first of the places that takes it, and says which
// did. The file is made with mode 0600 (an older one loses its group and
// other bits); a link, a FIFO or a device there is not written through.
LogPlace WriteAwayFromCaller(std::string_view line, const LogPlaces& places = {});

}  // namespace talav::door
