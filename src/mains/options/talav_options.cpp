// talav's options: the front end (terminal, window, or a door caller's
// line with the door's own switches), where applications are saved, and
// the help and version requests.
#include "mains/options/talav_options.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "application/caller_identity.hpp"
#include "mains/image-directories/image_directories.hpp"
#include "mains/options/command_line.hpp"

namespace talav {
namespace {

// Returns a Result only so that a flag fits Option::apply; it cannot fail, and giving a flag twice
// changes nothing.
Result<void> Flag(bool& set) {
  set = true;
  return {};
}

// --idle and --minutes MINUTES: whole minutes from 1 to a day.
Result<void> Minutes(std::string_view value, std::chrono::minutes& idle) {
  int minutes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minutes);
  // from_chars stops at the first character that is no digit, so "30m" is caught by the end test,
  // while an empty value or one too big for an int is caught by the error. "-5" parses and falls
  // to the range test. `idle` is left untouched on failure.
  if (error != std::errc{} || end != value.data() + value.size() || minutes < 1 || minutes > 24 * 60) {
    return Failure{"whole minutes from 1 to 1440"};
  }
  idle = std::chrono::minutes(minutes);
  return {};
}

// --bbs-port PORT: the board's port, a number from 1 to 65535 and nothing else.
Result<void> BoardPort(std::string_view value, std::optional<door::BoardAddress>& board) {
  int port = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
  // The whole value has to be used up: "80x" stops after 80 and is refused. Leading zeros do pass,
  // so "0080" is port 80.
  const bool whole =
      !value.empty() && value.front() != '+' && error == std::errc{} && end == value.data() + value.size();
  if (!whole || port < 1 || port > 65535) {
    return Failure{"a port number from 1 to 65535"};
  }
  // The address comes into being only here, which is how ParseTalavOptions later tells whether
  // --bbs-port was given. A repeated --bbs-port just replaces the number.
  if (!board) board.emplace();
  board->port = port;
  return {};
}

// --bbs-host ADDRESS: a numeric IPv4 or IPv6 address, or "localhost" for
// 127.0.0.1. A name is refused rather than looked up: the board is on this
// machine, and a lookup could hold the caller for as long as it likes.
Result<void> BoardHost(std::string_view value, std::string& host) {
  constexpr std::size_t kLongestAddress = INET6_ADDRSTRLEN;
  if (value == "localhost") {
    host = "127.0.0.1";
    return {};
  }
  // inet_pton wants text that ends in a NUL, which a string_view does not promise, hence the copy.
  // It is cut one character past the limit, so a huge value is not copied whole; the size test
  // below refuses it anyway.
  const std::string text(value.substr(0, kLongestAddress + 1));
  // Only whether the text parses matters; the bytes written here are thrown away. The IPv6
  // structure has 16 bytes, so it also has room for the 4 of an IPv4 address.
  in6_addr address{};
  // inet_pton would stop at a NUL inside the value and accept just the part before it, so such a
  // value is refused first.
  if (value.size() > kLongestAddress || text.find('\0') != std::string::npos ||
      (inet_pton(AF_INET, text.c_str(), &address) != 1 && inet_pton(AF_INET6, text.c_str(), &address) != 1)) {
    return Failure{"a numeric IPv4 or IPv6 address, or localhost"};
  }
  host = text;
  return {};
}

// --way WAY: one of the ways a caller comes in.
Result<void> WayIn(std::string_view value, std::optional<std::string>& way) {
  if (!IsWay(value)) {
    std::string known;
    // Built from the same list of ways, so the message names a new way as soon as it is added
    // there.
    for (std::string_view name : way::kAll) known += (known.empty() ? "" : ", ") + std::string(name);
    return Failure{"one of " + known};
  }
  way = std::string(value);
  return {};
}

// The door's switches are gathered apart and count only with --door.
struct DoorSwitches {
  bool door = false;
  // Set by the door's switches and by a bare word, but not by --door itself, so the two can be
  // compared once all words are read.
  bool used = false;
  door::DoorOptions options;
  // Waits here until parsing ends, because the address it belongs to exists only after --bbs-port,
  // and the two may come in either order.
  std::optional<std::string> boardHost;
};

}  // namespace

// Works in two steps: the table gathers the values, then the rules about which options go together
// are checked, so the order of the words does not matter to them. On failure `options` may be
// partly filled, since the flags, the save settings and the images directory are written straight
// into it.
Result<void> ParseTalavOptions(std::span<const std::string_view> args, TalavOptions& options) {
  // The functions in the table refer to `options` and to the local `door`, so the table must not
  // outlive this call.
  std::vector<Option> table = {
      {"--window", "", [&](std::string_view) { return Flag(options.window); }},
      {"--help", "", [&](std::string_view) { return Flag(options.help); }},
      {"--version", "", [&](std::string_view) { return Flag(options.version); }},
  };
  DoorSwitches door;
  const auto doorSwitch = [&door](bool& set) {
    door.used = true;
    return Flag(set);
  };
  table.push_back({"--door", "", [&](std::string_view) { return Flag(door.door); }});
  table.push_back({"--telnet", "", [&](std::string_view) { return doorSwitch(door.options.telnet); }});
  table.push_back({"--utf8", "", [&](std::string_view) { return doorSwitch(door.options.utf8); }});
  table.push_back({"--cp437", "", [&](std::string_view) { return doorSwitch(door.options.cp437); }});
  table.push_back({"--idle", "MINUTES", [&](std::string_view value) {
                     door.used = true;
                     return Minutes(value, door.options.idle);
                   }});
  table.push_back({"--minutes", "MINUTES", [&](std::string_view value) {
                     door.used = true;
                     return Minutes(value, door.options.sessionLimit);
                   }});
  table.push_back({"--images", "DIR", [&](std::string_view value) {
                     door.used = true;
                     Result<std::filesystem::path> images = ReadImagesOption(value);
                     // Both returns are spelled as Result<void> because the lambda has no declared
                     // return type and they must agree.
                     if (!images) return Result<void>(images.error());
                     // Stored outside the door's options, yet `used` still makes it depend on
                     // --door.
                     options.images = std::move(*images);
                     return Result<void>();
                   }});
  table.push_back({"--bbs-port", "PORT", [&](std::string_view value) {
                     door.used = true;
                     return BoardPort(value, door.options.board);
                   }});
  table.push_back({"--proxy-from", "NETWORKS", [&](std::string_view value) {
                     door.used = true;
                     Result<door::SourceNetworks> networks = door::ReadSourceNetworks(value);
                     if (!networks) return Result<void>(networks.error());
                     door.options.proxyFrom = std::move(*networks);
                     return Result<void>();
                   }});
  table.push_back({"--bbs-host", "ADDRESS", [&](std::string_view value) {
                     door.used = true;
                     // emplace starts from an empty string each time, so the last --bbs-host
                     // counts. A refused address leaves an empty one behind, but parsing stops
                     // there.
                     return BoardHost(value, door.boardHost.emplace());
                   }});
  table.push_back({"--way", "WAY", [&](std::string_view value) {
                     door.used = true;
                     return WayIn(value, door.options.way);
                   }});
  for (Option& option : SaveOptions(options.save)) table.push_back(std::move(option));
  // The first bare word becomes the drop file and a second one is refused: "--door a b" fails with
  // "unexpected b".
  Result<void> applied = ApplyOptions(args, table, [&door](std::string_view word) -> Result<void> {
    if (door.options.dropFile) return Failure{"unexpected " + std::string(word)};
    door.used = true;
    door.options.dropFile = std::string(word);
    return {};
  });
  if (!applied) return applied;
  // Without --door a bare word is named in the answer even when switches were given too: "talav
  // --telnet x" says "unexpected x". The list of switches is shown only when there was no such
  // word.
  if (door.used && !door.door) {
    return Failure{door.options.dropFile
                       ? "unexpected " + *door.options.dropFile
                       : "--telnet, --utf8, --cp437, --idle, --minutes, --images, --bbs-port, --proxy-from "
                         "and --way go with --door"};
  }
  // Joins the host to the port's address; without --bbs-port there is no address to put it in, and
  // that is an error.
  if (door.boardHost) {
    if (!door.options.board) return Failure{"--bbs-host goes with --bbs-port"};
    door.options.board->host = *door.boardHost;
  }
  if (door.door && options.window) return Failure{"--door and --window do not go together"};
  if (door.options.utf8 && door.options.cp437) return Failure{"--utf8 and --cp437 do not go together"};
  // Done last, so `options.door` is filled only when --door was given and every check has passed.
  if (door.door) options.door = door.options;
  return {};
}

// The default limits are put in from the door's constants, and the help for --images, --spool and
// --node comes from the text kept beside those options, so a change there shows up here.
std::string TalavUsage() {
  return "usage: talav [--window] [--spool DIR] [--node NAME]\n"
         "       talav --door [DROPFILE] [--telnet] [--utf8 | --cp437] [--idle MINUTES]\n"
         "                    [--minutes MINUTES]\n"
         "                    [--bbs-port PORT [--bbs-host ADDRESS]] [--proxy-from NETWORKS]\n"
         "                    [--way WAY]\n"
         "                    [--images DIR] [--spool DIR] [--node NAME]\n"
         "The application form of the art group T\u00C5L\u00C5V. It runs in this terminal and\n"
         "writes the application to T\u00C5L\u00C5V.APP in the current directory.\n"
         "  --window     run in a window of its own instead\n"
         "  --door       serve one caller of a BBS (DROPFILE: its door32.sys or DOOR.SYS)\n"
         "               or of a telnet service, on standard input and output\n"
         "  --telnet     the door's caller comes straight from a telnet client\n"
         "  --utf8       the door's caller has a UTF-8 terminal, whatever it answers\n"
         "  --cp437      the door's caller has a CP437 terminal, whatever it answers\n"
         "               (without either the door asks the caller's terminal)\n"
         "  --idle MINUTES  end a door session with no key for this long (default " +
         std::to_string(door::kDefaultIdleLimit.count()) +
         ")\n"
         "  --minutes MINUTES  end a door session after this long whatever the caller\n"
         "               does (default " +
         std::to_string(door::kDefaultSessionLimit.count()) +
         "; a drop file's time left if it is less)\n"
         "  --bbs-port PORT  the board waits on this port for the door to connect\n"
         "               (ENiGMA\u00BD's io: socket): serve the caller there\n"
         "  --bbs-host ADDRESS  the board's numeric address (default 127.0.0.1)\n"
         "  --proxy-from NETWORKS  the balancers (numeric addresses or networks, such\n"
         "               as 192.0.2.1,10.0.0.0/8) that name their caller in a PROXY\n"
         "               header, which they must send; nobody else may send one\n"
         "  --way WAY    how the door's caller came in, for the caller file and the\n"
         "               spool's names: telnet, ssh, web, stdio or socket (without it\n"
         "               the door tells it from its options and environment)\n" +
         std::string(kImagesUsage) + std::string(kSaveOptionsHelp) +
         "  --help       show this help\n"
         "  --version    show the version\n";
}

}  // namespace talav
