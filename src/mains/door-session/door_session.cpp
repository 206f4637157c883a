// The session around the door front end, and its log line. The caller is
// on the standard streams, on a socket the drop file names, or on the
// connection the door makes to a board that waits for it (--bbs-port); a
// drop file that leaves nobody on the standard streams ends the session at
// once. What the drop file says of the caller, the way they came in and
// their own address go into the save settings, to be filed beside each
// application. Before the line opens, a balancer the sysop trusts
// (--proxy-from) names the caller in its PROXY header; a connection with a
// header from anyone else, or a bad or missing one, ends there with a log
// line, and the caller sees nothing. The log line
// holds the caller's alias only as sanitised text in quotes, its own quotes
// and backslashes escaped, written as data: never as a format string.
#include "mains/door-session/door_session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "console/console.hpp"
#include "console/exit_status.hpp"
#include "frontends/door/caller_origin.hpp"
#include "frontends/door/connection.hpp"
#include "frontends/door/door_frontend.hpp"
#include "frontends/door/door_log.hpp"
#include "frontends/door/drop_file.hpp"
#include "mains/door-session/board_socket.hpp"
#include "program/app/program.hpp"

namespace talav::door {
namespace {

constexpr std::string_view kNeedsAnsi =
    "\r\nSORRY: THE TALAV APPLICATION FORM NEEDS A TERMINAL WITH ANSI GRAPHICS.\r\n"
    "PLEASE CALL AGAIN WITH ANSI SWITCHED ON.\r\n\r\n";

std::string StartTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

struct SessionRecord {
  std::string started = StartTime();
  Clock::time_point startedAt = Clock::now();
  std::string node;
  std::string alias;
  std::string encoding;     // the caller's, and how it was found
  std::string address;      // the caller's own, where known
  std::string relayedBy;    // the balancer that named it
  bool underBoard = false;  // a drop file's: the line goes to the system log as well
};

// The way the caller came in, for the caller file beside each application
// and, without a drop file, the spool's names: as --way says, which every
// unit, the inetd line, talav-web and the SSH shell give. Without it, a
// guess: under a drop file, the socket the board handed over or the
// standard streams (a board's own environment says nothing of its
// caller); without one, telnet, the web (GATEWAY_INTERFACE=talav-web),
// SSH (sshd's SSH_CONNECTION), or the standard streams.
std::string WayIn(const DoorOptions& options, const ConnectionPlace& place) {
  if (options.way) return *options.way;
  if (!place.standardStreams) return std::string(way::kSocket);
  if (options.telnet) return std::string(way::kTelnet);
  if (options.dropFile) return std::string(way::kStdio);
  if (const char* gateway = std::getenv("GATEWAY_INTERFACE");
      gateway != nullptr && std::string_view(gateway) == "talav-web") {
    return std::string(way::kWeb);
  }
  if (const char* ssh = std::getenv("SSH_CONNECTION"); ssh != nullptr && *ssh != 0) return std::string(way::kSsh);
  return std::string(way::kStdio);
}

// Who the caller is to the board, as the drop file says, cleaned and
// bounded before it goes anywhere.
CallerIdentity IdentityOf(const DropFile& file) {
  CallerIdentity identity;
  identity.alias = file.alias;
  identity.realName = file.realName;
  identity.node = file.node > 0 ? std::to_string(file.node) : "";
  identity.board = file.board;
  return CleanedIdentity(identity);
}

std::optional<ansi::Charset> ForcedCharset(const DoorOptions& options) {
  if (options.utf8) return ansi::Charset::kUtf8;
  if (options.cp437) return ansi::Charset::kCp437;
  return std::nullopt;
}

// Whether a caller can be on the descriptor: a terminal, a socket or a
// pipe. /dev/null, a file or a closed descriptor holds nobody: a board
// that left them there waits for the door somewhere else.
bool CallerCanBeOn(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  return isatty(fd) != 0 || S_ISSOCK(status.st_mode) || S_ISFIFO(status.st_mode);
}

// A drop file that puts the caller on the standard streams, with no caller
// there and no board's port to connect to, ends the session at once with
// this message: nobody would see a screen.
constexpr std::string_view kNoCaller =
    "talav door: the drop file names no socket handle and standard input is no caller's line "
    "(not a terminal, a socket or a pipe); a board that waits for its door to connect to it "
    "(ENiGMA\u00bd's io: socket) needs --bbs-port PORT";

// All a caller is told of a door that cannot start.
constexpr std::string_view kOutOfOrder =
    "\r\nSORRY: THE TALAV APPLICATION FORM IS OUT OF ORDER. PLEASE TELL THE SYSOP.\r\n";

// The command line as the door received it, each argument in double
// quotes, so that an empty or cut-off one shows: control bytes as \xNN,
// quotes and backslashes escaped.
std::string ArgumentsAsReceived(std::span<const std::string_view> arguments) {
  std::string text;
  for (const std::string_view argument : arguments) {
    text += text.empty() ? "\"" : " \"";
    for (const char c : argument.substr(0, 256)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        text += "\\x";
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
        continue;
      }
      if (c == '"' || c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    text.push_back('"');
  }
  return text.empty() ? "none" : text;
}

// One try, never a wait: the caller on standard output reads the line.
void TellCallerOutOfOrder() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0) return;
  if (isatty(STDOUT_FILENO) == 0 && !S_ISSOCK(status.st_mode) && !S_ISFIFO(status.st_mode)) return;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, kOutOfOrder.data(), kOutOfOrder.size());
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
}

// Whether the door can file an application, or what keeps it from it,
// found before anyone types: the spool (or, while it is still to be made,
// the folder it is made in) or, without one, the working directory, where
// TÅLÅV.APP goes.
Result<void> CheckFolder(const SaveSettings& save) {
  namespace fs = std::filesystem;
  const auto cannotWrite = [](const fs::path& folder) { return access(folder.c_str(), W_OK | X_OK) != 0; };
  if (!save.spool) {
    if (cannotWrite(".")) {
      return Failure{std::string("the working directory cannot be written: ") + std::strerror(errno)};
    }
    return {};
  }
  const fs::path& spool = *save.spool;
  struct stat status {};
  if (stat(spool.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return Failure{"the spool " + spool.string() + " is not a directory"};
    if (cannotWrite(spool)) {
      return Failure{"the spool " + spool.string() + " cannot be written: " + std::strerror(errno)};
    }
    return {};
  }
  if (errno != ENOENT) return Failure{"the spool " + spool.string() + ": " + std::strerror(errno)};
  const fs::path parent = spool.has_parent_path() ? spool.parent_path() : fs::path(".");
  if (cannotWrite(parent)) {
    return Failure{"the spool " + spool.string() + " is missing and cannot be made: " + std::strerror(errno)};
  }
  return {};
}

// How a session that ended by Ctrl+X on the notice is told in the log: a
// board's caller goes back to the board, any other caller hangs up.
const char* EndingText(Ending ending, bool dropFile) {
  if (ending == Ending::kHungUp && dropFile) return "the caller went back to the board with Ctrl+X";
  return EndingName(ending);
}

// A caller on a pseudo-terminal with no BBS between (SSH's ForceCommand)
// gets each key whole, as a terminal does.
std::chrono::milliseconds EscapeWaitFor(const DoorOptions& options, const ConnectionPlace& place) {
  const bool ownTerminal = !options.dropFile && !options.telnet && place.standardStreams && isatty(STDIN_FILENO) != 0;
  return ownTerminal ? kTerminalEscapeWait : kNetworkEscapeWait;
}

void LogSession(const SessionRecord& record, const ProgramReport& end, const char* ending, int status,
                std::size_t droppedKeys) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - record.startedAt).count();
  std::ostringstream line;
  line << "talav door: session started " << record.started << ", node " << record.node << ", alias "
       << Quoted(record.alias);
  if (!record.address.empty()) line << ", from " << record.address;
  if (!record.relayedBy.empty()) line << " via " << record.relayedBy;
  line << ", " << (record.encoding.empty() ? "no screen" : record.encoding) << ": " << end.applicationsSaved
       << " application(s) saved, " << end.applicationsRefused << " refused"
       << (end.applicationLost ? ", 1 not saved" : "");
  if (end.applicationsOnlyInSpool > 0) {
    line << ", " << end.applicationsOnlyInSpool
         << " of them in the spool only (T\u00c5L\u00c5V.APP not written: " << Sanitised(end.applicationFileProblem, 80)
         << ")";
  }
  line << "; ended after " << seconds << " s: " << ending << ", status " << status;
  if (!end.message.empty()) line << " (" << Sanitised(end.message, 80) << ")";
  if (droppedKeys > 0) line << ", " << droppedKeys << " keys of a flood dropped";
  WriteDoorLog(line.str(), record.underBoard);
}

// Tells a caller without ANSI why there is nothing to see.
void TurnAway(ConnectionPlace place, bool telnet, SignalWatch& signals) {
  auto connection = Connection::Open(place, signals);
  if (!connection) return;
  try {
    (*connection)->Send(telnet ? EscapedForTelnet(kNeedsAnsi) : std::string(kNeedsAnsi), kLongestStall);
  } catch (const LineClosed&) {
  }
}

// A step of the session's start: the session goes on, or it ends there,
// its log line written, with the exit status error().code.
using Step = Result<void>;

Step EndsWith(int status) { return Failure{"", status}; }

// A signal that came in a step without a wait of its own (before the
// caller's line was opened, or while a caller without ANSI was told so)
// ends the session there, with its log line.
Step NoEndingSignal(SignalWatch& signals, const SessionRecord& record) {
  signals.NoteHeld();
  if (signals.EndingSignal() == 0) return {};
  const int status = ExitStatus(StopCause::kSignal, signals.EndingSignal());
  LogSession(record, {}, EndingName(Ending::kSignal), status, 0);
  return EndsWith(status);
}

// The caller's own address, where their line says it: the socket's peer
// (or, from a trusted balancer, the caller its PROXY header names), else
// the first word of sshd's SSH_CONNECTION. The board's connection
// (--bbs-port) is the board's, not the caller's.
CallerOrigin OriginOf(const DoorOptions& options, const ConnectionPlace& place, SignalWatch& signals) {
  CallerOrigin origin;
  if (options.board) return origin;
  const int fd = place.standardStreams ? STDIN_FILENO : place.handle;
  const std::string peer = PeerAddress(fd);
  if (options.proxyFrom) return TakeProxyHeader(fd, peer, *options.proxyFrom, signals);
  origin.address = peer;
  if (const char* ssh = std::getenv("SSH_CONNECTION"); peer.empty() && place.standardStreams && ssh != nullptr) {
    const std::string_view connection(ssh);
    const std::string first(connection.substr(0, connection.find(' ')));
    if (ReadSourceNetworks(first).has_value()) origin.address = first;
  }
  return origin;
}

// What a session needs before the caller's line is opened.
struct SessionStart {
  SessionRecord record;
  DoorSettings settings;
  ConnectionPlace place;
};

// The socket to the board, closed once the session is over.
struct BoardLine {
  int fd = -1;
  BoardLine() = default;
  BoardLine(const BoardLine&) = delete;
  BoardLine& operator=(const BoardLine&) = delete;
  ~BoardLine() {
    if (fd >= 0) close(fd);
  }
};

// With --bbs-port, the caller is on the board's line: connects to it and
// makes it the session's place. The session ends there for a board that
// cannot be reached, or a signal.
Step ReachBoard(const DoorOptions& options, SignalWatch& signals, SessionStart& start, BoardLine& board) {
  if (!options.board) return {};
  const Result<int> connected = ConnectToBoard(*options.board, signals);
  if (!connected) {
    if (Step step = NoEndingSignal(signals, start.record); !step) return step;
    WriteDoorLog("talav door: " + connected.error().message, start.record.underBoard);
    return EndsWith(kDoorUsageStatus);
  }
  board.fd = *connected;
  start.place = ConnectionPlace{false, board.fd};
  return {};
}

// Takes what the board's drop file says of the caller into `start` and
// `save`. The session ends there for a damaged drop file, a signal, or a
// caller without ANSI, who is told so.
Step TakeDropFile(const DoorOptions& options, SignalWatch& signals, SessionStart& start, SaveSettings& save,
                  BoardLine& board) {
  const Result<DropFile> read = ReadDropFile(*options.dropFile);
  if (!read) {
    WriteDoorLog("talav door: " + read.error().message, true);
    return EndsWith(kDoorUsageStatus);
  }
  const DropFile& file = *read;
  start.record.node = std::to_string(file.node);
  start.record.alias = file.alias;
  start.settings.dropFile = true;
  start.settings.timeLeft = file.timeLeft;
  start.place = file.connection;
  save.caller = IdentityOf(file);
  if (save.node == kDefaultNode) save.node = "node" + std::to_string(file.node);
  if (Step step = NoEndingSignal(signals, start.record); !step) return step;
  if (Step step = ReachBoard(options, signals, start, board); !step) return step;
  if (file.ansi) return {};
  TurnAway(start.place, options.telnet, signals);
  if (Step step = NoEndingSignal(signals, start.record); !step) return step;
  LogSession(start.record, {}, "the caller's terminal has no ANSI", kNeedsAnsiStatus, 0);
  return EndsWith(kNeedsAnsiStatus);
}

// Learns where the caller comes from, for the log line and the caller
// file. The session ends there for a refused PROXY header, a signal, or
// the balancer's own check, which is answered with the telnet opening (the
// door is up), no log line and status 0.
Step TakeOrigin(const DoorOptions& options, SignalWatch& signals, SessionStart& start, SaveSettings& save) {
  const CallerOrigin origin = OriginOf(options, start.place, signals);
  start.record.address = origin.address;
  start.record.relayedBy = origin.relayedBy;
  save.caller->address = origin.address;
  if (origin.signalled) {
    if (Step step = NoEndingSignal(signals, start.record); !step) return step;
  }
  if (!origin.refusal.empty()) {
    WriteDoorLog("talav door: a connection refused before its title, " + Sanitised(origin.refusal, 160));
    return EndsWith(kRefusedStatus);
  }
  if (origin.balancerOwn) {
    const std::string opening = options.telnet ? TelnetOpening() : std::string();
    const int fd = start.place.standardStreams ? STDOUT_FILENO : start.place.handle;
    [[maybe_unused]] const ssize_t sent = write(fd, opening.data(), opening.size());
    return EndsWith(0);
  }
  return {};
}

// The program on the caller's line, the terminal given back, the line
// closed and then the log line written. Returns the exit status.
int ServeCaller(std::unique_ptr<Connection> connection, SessionStart& start, const SaveSettings& save,
                std::vector<std::filesystem::path> imageDirectories) {
  DoorFrontEnd frontEnd(*connection, start.settings);
  ProgramReport end;
  if (frontEnd.Start()) {
    Console console(frontEnd, std::move(imageDirectories));
    end = RunProgram(console, save);
  }
  if (end.applicationLost) {
    frontEnd.SayGoodbye("SORRY, YOUR APPLICATION COULD NOT BE SAVED. PLEASE TELL THE SYSOP.");
  }
  frontEnd.Finish();
  start.record.encoding = Described(frontEnd.Encoding()) + ", " + PacingDescribed(frontEnd.pacing());
  const int status = frontEnd.ending() == Ending::kProgram ? end.status : frontEnd.EndingStatus();
  connection.reset();
  LogSession(start.record, end, EndingText(frontEnd.ending(), start.settings.dropFile), status, frontEnd.DroppedKeys());
  return status;
}

}  // namespace

int RefuseDoorStart(std::string_view problem, std::span<const std::string_view> arguments) {
  WriteDoorLog(
      "talav door: not started: " + std::string(problem) + "; arguments as received: " + ArgumentsAsReceived(arguments),
      true);
  TellCallerOutOfOrder();
  return kDoorUsageStatus;
}

int RunDoor(const DoorOptions& options, SaveSettings save, std::vector<std::filesystem::path> imageDirectories,
            std::span<const std::string_view> arguments) {
  // In force before anything else, so that a BBS's SIGTERM at any moment
  // ends the session with its log line and status.
  SignalWatch signals(DoorSignals());
  // The caller's application reaches the group through the spool alone.
  save.spoolSuffices = true;
  SessionStart start;
  start.settings.telnet = options.telnet;
  start.settings.charset = ForcedCharset(options);
  start.settings.idle = options.idle;
  start.settings.sessionLimit = options.sessionLimit;
  start.record.underBoard = options.dropFile.has_value();
  if (Step step = NoEndingSignal(signals, start.record); !step) return step.error().code;
  BoardLine board;
  if (options.dropFile) {
    if (const Result<void> folder = CheckFolder(save); !folder) {
      return RefuseDoorStart(folder.error().message, arguments);
    }
    if (Step step = TakeDropFile(options, signals, start, save, board); !step) return step.error().code;
    if (start.place.standardStreams && (!CallerCanBeOn(STDIN_FILENO) || !CallerCanBeOn(STDOUT_FILENO))) {
      WriteDoorLog(std::string(kNoCaller), true);
      return kDoorUsageStatus;
    }
  } else {
    save.caller = CallerIdentity{};
    start.record.node = save.node == kDefaultNode ? std::string(way::kSocket) : save.node;  // if the board fails
    if (Step step = ReachBoard(options, signals, start, board); !step) return step.error().code;
  }
  save.caller->way = WayIn(options, start.place);
  // A caller without a drop file is on the node of the way they came by,
  // unless --node names one: the spool's names and the caller file agree.
  if (!options.dropFile) {
    if (save.node == kDefaultNode) save.node = save.caller->way;
    start.record.node = save.node;
  }
  if (Step step = TakeOrigin(options, signals, start, save); !step) return step.error().code;
  start.settings.escapeWait = EscapeWaitFor(options, start.place);
  auto connection = Connection::Open(start.place, signals);
  if (!connection) {
    WriteDoorLog("talav door: " + connection.error().message, start.record.underBoard);
    return kDoorUsageStatus;
  }
  return ServeCaller(std::move(*connection), start, save, std::move(imageDirectories));
}

}  // namespace talav::door
