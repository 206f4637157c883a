// Where the executables look for their screen images. A person at the
// machine gets today's screens; a door caller gets the door's own closing
// screens first (or the sysop's, with --images DIR), and every screen the
// door's directories lack comes from the person's places after them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/result.hpp"

namespace talav {

// The directory that holds the running executable; empty when the system
// does not say.
std::filesystem::path ExecutableDirectory();

// A person's screens: the current directory, then beside the executable,
// then the installed share directory beside that ("../share/talav").
std::vector<std::filesystem::path> ImageDirectories(const std::filesystem::path& executableDirectory);

// A caller's screens: the sysop's directory when there is one, then the
// door's screens beside the executable ("door") and installed
// ("../share/talav/door"), then everywhere ImageDirectories looks.
std::vector<std::filesystem::path> DoorImageDirectories(const std::filesystem::path& executableDirectory,
                                                        const std::filesystem::path& sysopDirectory = {});

// The value of --images DIR: the directory, made absolute, or a Failure
// saying why it cannot be used (the message names DIR and says what is
// wrong with it).
Result<std::filesystem::path> ReadImagesOption(std::string_view value);

// The line for the door's --help.
inline constexpr std::string_view kImagesUsage =
    "  --images DIR  show the screens in DIR to callers (TALAVN.BSV, DIST.BSV,\n"
    "                TALAV.BSV); the door's own screens stand in for any missing\n";

}  // namespace talav
