// The session around the door front end, and its log line. The log line
// holds the caller's alias only as sanitised text in quotes, its own quotes
// and backslashes escaped, written as data: never as a format string.
#include "door-session/door_session.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "program/app/program.hpp"
#include "console/console.hpp"
#include "console/exit_status.hpp"
#include "frontends/door/connection.hpp"
#include "frontends/door/door_frontend.hpp"
#include "frontends/door/door_log.hpp"
#include "frontends/door/drop_file.hpp"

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
  std::string encoding;  // the caller's, and how it was found
};

// The node a caller without a drop file is on, for the log line and the
// spool's names: --node's name if it gave one, else the way in: "telnet",
// "ssh" (sshd names the connection in SSH_CONNECTION), the pseudo-terminal
// ("pts3"), or "stdio".
std::string NodeWithoutDropFile(const DoorOptions& options, const SaveSettings& save) {
  if (save.node != kDefaultNode) return save.node;
  if (options.telnet) return "telnet";
  if (const char* ssh = std::getenv("SSH_CONNECTION"); ssh != nullptr && *ssh != 0) return "ssh";
  if (const char* tty = isatty(STDIN_FILENO) != 0 ? ttyname(STDIN_FILENO) : nullptr) {
    std::string name;
    for (const char* c = tty + (std::string_view(tty).starts_with("/dev/") ? 5 : 0); *c != 0; ++c) {
      if ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) name.push_back(*c);
    }
    if (!name.empty()) return name;
  }
  return "stdio";
}

std::optional<ansi::Charset> ForcedCharset(const DoorOptions& options) {
  if (options.utf8) return ansi::Charset::kUtf8;
  if (options.cp437) return ansi::Charset::kCp437;
  return std::nullopt;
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
       << Quoted(record.alias) << ", " << (record.encoding.empty() ? "no screen" : record.encoding) << ": "
       << end.applicationsSaved << " application(s) saved, "
       << end.applicationsRefused << " refused" << (end.applicationLost ? ", 1 not saved" : "");
  if (end.applicationsOnlyInSpool > 0) {
    line << ", " << end.applicationsOnlyInSpool << " of them in the spool only (T\u00c5L\u00c5V.APP not written: "
         << Sanitised(end.applicationFileProblem, 80) << ")";
  }
  line << "; ended after " << seconds << " s: " << ending << ", status " << status;
  if (!end.message.empty()) line << " (" << Sanitised(end.message, 80) << ")";
  if (droppedKeys > 0) line << ", " << droppedKeys << " keys of a flood dropped";
  WriteDoorLog(line.str());
}

// Tells a caller without ANSI why there is nothing to see.
void TurnAway(ConnectionPlace place, bool telnet, SignalWatch& signals) {
  std::string error;
  auto connection = Connection::Open(place, signals, error);
  if (!connection) return;
  try {
    connection->Send(telnet ? EscapedForTelnet(kNeedsAnsi) : std::string(kNeedsAnsi));
  } catch (const LineClosed&) {
  }
}

// A signal that came in a step without a wait of its own (before the
// caller's line was opened, or while a caller without ANSI was told so)
// ends the session there, with its log line: the status, or 0 when none came.
int EndedBySignal(SignalWatch& signals, const SessionRecord& record) {
  signals.NoteHeld();
  if (signals.EndingSignal() == 0) return 0;
  const int status = ExitStatus(StopCause::kSignal, signals.EndingSignal());
  LogSession(record, {}, EndingName(Ending::kSignal), status, 0);
  return status;
}


// What a session needs before the caller's line is opened.
struct SessionStart {
  SessionRecord record;
  DoorSettings settings;
  ConnectionPlace place;
};

// Takes what the board's drop file says of the caller into `start` and
// `save`. Returns the exit status when the session ends there: a damaged
// drop file, a signal, or a caller without ANSI, who is told so.
int TakeDropFile(const DoorOptions& options, SignalWatch& signals, SessionStart& start, SaveSettings& save) {
  auto read = ReadDropFile(*options.dropFile);
  if (const auto* problem = std::get_if<std::string>(&read)) {
    WriteDoorLog("talav door: " + *problem);
    return kDoorUsageStatus;
  }
  const DropFile& file = std::get<DropFile>(read);
  start.record.node = std::to_string(file.node);
  start.record.alias = file.alias;
  start.settings.dropFile = true;
  start.settings.timeLeft = file.timeLeft;
  start.place = file.connection;
  if (save.node == kDefaultNode) save.node = "node" + std::to_string(file.node);
  if (const int status = EndedBySignal(signals, start.record)) return status;
  if (file.ansi) return 0;
  TurnAway(start.place, options.telnet, signals);
  if (const int status = EndedBySignal(signals, start.record)) return status;
  LogSession(start.record, {}, "the caller's terminal has no ANSI", kNeedsAnsiStatus, 0);
  return kNeedsAnsiStatus;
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
  start.record.encoding = Described(frontEnd.Encoding());
  const int status = frontEnd.ending() == Ending::kProgram ? end.status : frontEnd.EndingStatus();
  connection.reset();
  LogSession(start.record, end, EndingName(frontEnd.ending()), status, frontEnd.DroppedKeys());
  return status;
}

}  // namespace

int RunDoor(const DoorOptions& options, SaveSettings save, std::vector<std::filesystem::path> imageDirectories) {
  // In force before anything else, so that a BBS's SIGTERM at any moment
  // ends the session with its log line and status.
  SignalWatch signals(DoorSignals());
  // The caller's application reaches the group through the spool alone.
  save.spoolSuffices = true;
  SessionStart start;
  start.settings.telnet = options.telnet;
  start.settings.charset = ForcedCharset(options);
  start.settings.idle = options.idle;
  if (const int status = EndedBySignal(signals, start.record)) return status;
  if (options.dropFile) {
    if (const int status = TakeDropFile(options, signals, start, save)) return status;
  } else {
    start.record.node = NodeWithoutDropFile(options, save);
    save.node = start.record.node;
  }
  start.settings.escapeWait = EscapeWaitFor(options, start.place);
  std::string error;
  auto connection = Connection::Open(start.place, signals, error);
  if (!connection) {
    WriteDoorLog("talav door: " + error);
    return kDoorUsageStatus;
  }
  return ServeCaller(std::move(connection), start, save, std::move(imageDirectories));
}

}  // namespace talav::door
