// The lists of screen-image directories, and the check of a sysop's
// --images directory before the first caller needs it.
#include "mains/image-directories/image_directories.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace talav {

// Gets its answer by reading the /proc/self/exe link, which Linux keeps for the running process.
// If the link cannot be read the path is empty, and both list builders below take that as a reason
// to leave out the places beside the executable.
std::filesystem::path ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

// The order is the search order. The ".." stays in the path unresolved: /opt/bin gives
// /opt/bin/../share/talav.
std::vector<std::filesystem::path> ImageDirectories(const std::filesystem::path& executableDirectory) {
  std::vector<std::filesystem::path> directories = {"."};
  if (!executableDirectory.empty()) {
    directories.push_back(executableDirectory);
    directories.push_back(executableDirectory / ".." / "share" / "talav");
  }
  return directories;
}

std::vector<std::filesystem::path> DoorImageDirectories(const std::filesystem::path& executableDirectory,
                                                        const std::filesystem::path& sysopDirectory) {
  std::vector<std::filesystem::path> directories;
  if (!sysopDirectory.empty()) directories.push_back(sysopDirectory);
  if (!executableDirectory.empty()) {
    directories.push_back(executableDirectory / "door");
    directories.push_back(executableDirectory / ".." / "share" / "talav" / "door");
  }
  for (auto& directory : ImageDirectories(executableDirectory)) directories.push_back(std::move(directory));
  return directories;
}

Result<std::filesystem::path> ReadImagesOption(std::string_view value) {
  if (value.empty()) return Failure{"the directory is empty"};
  const std::string shown = std::string(value) + ": ";
  std::error_code error;
  // Made absolute now, against the current directory, so a later change of directory cannot alter
  // what DIR means.
  const std::filesystem::path directory = std::filesystem::absolute(std::filesystem::path(value), error);
  if (error) return Failure{shown + error.message()};
  const std::filesystem::file_status status = std::filesystem::status(directory, error);
  // A status that could not be read at all, such as one behind a closed parent directory, also
  // counts as not existing here, so the error decides between "no such directory" and the system's
  // own words.
  if (!std::filesystem::exists(status)) {
    const bool missing = !error || error == std::errc::no_such_file_or_directory;
    return Failure{shown + (missing ? std::string("no such directory") : error.message())};
  }
  if (!std::filesystem::is_directory(status)) return Failure{shown + "not a directory"};
  // Listing needs read permission and opening a file inside needs search permission, so both are
  // asked for.
  if (access(directory.c_str(), R_OK | X_OK) != 0) return Failure{shown + std::strerror(errno)};
  return directory;
}

}  // namespace talav
