// What talav --door [DROPFILE] [--telnet] [--utf8 | --cp437] [--idle MINUTES] asks
// for; talav's command line fills it in (main/talav_options).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "frontends/door/session_limits.hpp"

namespace talav::door {

struct DoorOptions {
  std::optional<std::string> dropFile;  // no drop file: a caller on the standard streams
  bool telnet = false;                  // the connection comes straight from a telnet client
  bool utf8 = false;                    // the caller's terminal speaks UTF-8, whatever it answers
  bool cp437 = false;                   // the caller's terminal speaks CP437, whatever it answers
  std::chrono::minutes idle{kDefaultIdleLimit};
};

}  // namespace talav::door
