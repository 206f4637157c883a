// Writing the application file "TÅLÅV.APP" in the current directory: seven
// CP437 lines ended by CR LF, replacing the previous application whole or
// not at all.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console/fatal_stop.hpp"

namespace talav {

// The nine bytes of the file's name; 8F is the CP437 "Å".
inline constexpr std::string_view kApplicationFileName = "T\x8FL\x8FV.APP";

// The bytes of a file with these lines.
std::string ApplicationFileContents(const std::array<std::string, 7>& lines);

// A failed write: the fatal stop's code and the place of the failing step.
struct FileFailure {
  int code;
  ErrorPlace where;
};

// The few operating-system calls that saving needs, so that tests can make
// any one of them fail.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const char* path, int flags, int mode) = 0;
  virtual long Write(int fd, const char* bytes, std::size_t count) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Link(int fd, const char* path) = 0;  // gives an unnamed file a name
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
};
FileSystem& RealFileSystem();

// Replaces the file `name` in `directory` with `contents`: written to a new
// file of mode 0600 in the same directory, flushed to disk and renamed over
// the old one. An existing file without write permission is left alone.
std::optional<FileFailure> ReplaceFile(FileSystem& files, const std::string& directory,
                                       std::string_view name, std::string_view contents);

}  // namespace talav
