// Writing the application file "TÅLÅV.APP" in the current directory: seven
// CP437 lines ended by CR LF, replacing the previous application whole or
// not at all.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "application/file_system.hpp"
#include "application/roles.hpp"

namespace talav {

// The nine bytes of the file's name; 8F is the CP437 "Å".
inline constexpr std::string_view kApplicationFileName = "T\x8FL\x8FV.APP";

// The bytes of a file with these lines.
std::string ApplicationFileContents(const ApplicationLines& lines);

// Replaces the file `name` in `directory` with `contents`: written to a new
// file of mode 0600 in the same directory, flushed to disk and renamed over
// the old one, whose owner and group it keeps where the process may give
// them. An existing file without write permission is left alone.
Saved ReplaceFile(FileSystem& files, const std::string& directory, std::string_view name, std::string_view contents);

}  // namespace talav
