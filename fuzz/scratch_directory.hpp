// A scratch directory for fuzz targets that must read their input from a
// real file: one per fuzzing process, removed when it exits.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace talav::fuzz {

// Made on first use, in memory where the machine allows. It is never
// destroyed, so the exit handler can still name it.
inline const std::filesystem::path& ScratchDirectory(std::string_view purpose) {
  static const std::filesystem::path* directory = [purpose] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/talav-fuzz-" + std::string(purpose) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return new std::filesystem::path(pattern);
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(*directory, ignored);
           }) == 0;
  }();
  (void)removedAtExit;
  return *directory;
}

}  // namespace talav::fuzz
