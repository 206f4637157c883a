// One door session from start to end: the drop file read, the caller's
// connection opened, the program run on the door front end, the caller's
// terminal given back, and the session's log line written.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace talav::door {

// Exit statuses of a session that never ran the program.
inline constexpr int kDoorUsageStatus = 2;
inline constexpr int kNeedsAnsiStatus = 3;

// Runs talav --door with the arguments after --door. Screen images are
// looked for in `imageDirectories`, in order. Returns the exit status.
int RunDoor(const std::vector<std::string_view>& args, std::vector<std::filesystem::path> imageDirectories);

}  // namespace talav::door
