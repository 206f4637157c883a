// The door's command line: talav --door [DROPFILE] [--telnet] [--utf8]
// [--idle MINUTES], parsed on its own so that it can be tested and so that
// talav's entry only has to hand the arguments over.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talav::door {

struct DoorOptions {
  std::optional<std::string> dropFile;  // no drop file: a caller on the standard streams
  bool telnet = false;                  // the connection comes straight from a telnet client
  bool utf8 = false;                    // the caller's terminal speaks UTF-8, not CP437
  std::chrono::minutes idle{5};
};

// The arguments after --door. Returns the options or a usage message.
std::variant<DoorOptions, std::string> ParseDoorOptions(const std::vector<std::string_view>& args);

inline constexpr std::string_view kDoorUsage =
    "usage: talav --door [DROPFILE] [--telnet] [--utf8] [--idle MINUTES]\n"
    "Serves the form to one caller of a BBS (a door) or of a telnet service.\n"
    "  DROPFILE        door32.sys or DOOR.SYS from the BBS; without it the caller\n"
    "                  is on standard input and output, with no time limit\n"
    "  --telnet        the connection comes straight from a telnet client\n"
    "  --utf8          the caller's terminal takes UTF-8, not CP437\n"
    "  --idle MINUTES  end a session with no key for this long (default 5)\n";

}  // namespace talav::door
