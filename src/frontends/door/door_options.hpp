// What talav --door [DROPFILE] [--telnet | --websocket] [--utf8 | --cp437] [--idle MINUTES]
// [--minutes MINUTES] [--bbs-port PORT [--bbs-host ADDRESS]] [--proxy-from NETWORKS]
// [--way WAY] asks for; talav's command line fills it in (options/talav_options).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "frontends/door/session_limits.hpp"
#include "frontends/door/source_networks.hpp"

namespace talav::door {

// A board that waits for its door to connect to it (ENiGMA½'s io: socket):
// the caller is served on that connection. The address is a numeric one,
// loopback unless the board names another; no name is ever looked up.
struct BoardAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

struct DoorOptions {
  std::optional<std::string> dropFile;  // no drop file: a caller on the standard streams
  bool telnet = false;                  // the connection comes straight from a telnet client
  bool websocket = false;               // a WebSocket that lighttpd hands over on a local socket
  bool utf8 = false;                    // the caller's terminal speaks UTF-8, whatever it answers
  bool cp437 = false;                   // the caller's terminal speaks CP437, whatever it answers
  std::chrono::minutes idle{kDefaultIdleLimit};
  std::chrono::minutes sessionLimit{kDefaultSessionLimit};  // the longest a session lasts, whatever the caller does
  std::optional<BoardAddress> board;                        // --bbs-port: connect to the board, serve the caller there
  // --proxy-from: the balancers trusted to name the caller in a PROXY
  // header, which each of them must send; none: nobody may send one.
  std::optional<SourceNetworks> proxyFrom;
  std::optional<std::string> way;  // --way: how the caller came in, as whoever started the door knows
};

}  // namespace talav::door
