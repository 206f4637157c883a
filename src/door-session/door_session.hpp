// One door session from start to end: the drop file read, the caller's
// connection opened, the program run on the door front end, the caller's
// terminal given back, and the session's log line written.
#pragma once

#include <filesystem>
#include <vector>

#include "application/save_settings.hpp"
#include "frontends/door/door_options.hpp"

namespace talav::door {

// Exit statuses of a session that never ran the program.
inline constexpr int kDoorUsageStatus = 2;
inline constexpr int kNeedsAnsiStatus = 3;

// Tells the caller of a door that cannot serve anyone (its spool is
// unusable) in one line that the board is out of order, where the caller
// is on the standard streams; the reason goes to the sysop, not to them.
void SayOutOfOrder(const DoorOptions& options);

// Runs one door session. Applications are saved as `save` says; a node
// from the drop file names the spool's files unless --node named one.
// Screen images are looked for in `imageDirectories`, in order. Returns
// the exit status.
int RunDoor(const DoorOptions& options, SaveSettings save, std::vector<std::filesystem::path> imageDirectories);

}  // namespace talav::door
