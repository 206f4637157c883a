// One door session from start to end: the drop file read, the caller's
// connection opened, the program run on the door front end, the caller's
// terminal given back, and the session's log line written.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "application/save_settings.hpp"
#include "frontends/door/door_options.hpp"

namespace talav::door {

// Exit statuses of a session that never ran the program.
inline constexpr int kDoorUsageStatus = 2;
inline constexpr int kNeedsAnsiStatus = 3;
// A connection refused before the title: a PROXY header from a sender
// not trusted with one, or a trusted sender's bad or missing one.
inline constexpr int kRefusedStatus = 4;

// Runs one door session. Applications are saved as `save` says; a node
// from the drop file names the spool's files unless --node named one.
// Screen images are looked for in `imageDirectories`, in order. Under a
// drop file, a folder the door cannot file in (the spool, or the working
// directory without one) ends the session before the caller types, as
// RefuseDoorStart says. `arguments`: the command line as received, for
// the log. Returns the exit status.
int RunDoor(const DoorOptions& options, SaveSettings save, std::vector<std::filesystem::path> imageDirectories,
            std::span<const std::string_view> arguments);

// A door that cannot start as its command line asks (a wrong option, a
// folder it cannot file in): the problem and the arguments as received go
// to the session's log, and to the system log as well (a board's log may
// be the caller's screen, or read no more), and a caller on standard
// output is told in one short line. Returns the exit status.
int RefuseDoorStart(std::string_view problem, std::span<const std::string_view> arguments);

}  // namespace talav::door
