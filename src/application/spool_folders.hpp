// The spool's own folders and small files, as whoever reads the spool must
// treat them: the spool's account may have planted anything there, and
// root reads and files there too. Nothing is opened through a link, no
// read waits on a FIFO or a device or goes on without end, and what is
// made in a spool belongs to the spool's owner, with the spool's mode, so
// root never locks the service out of its own spool.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "console/result.hpp"

namespace talav {

// An open directory, closed when it ends.
class Folder {
 public:
  Folder() = default;
  explicit Folder(int fd) : fd_(fd) {}
  ~Folder();
  Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The spool directory at `path`, as the sysop named it, or a Failure
// saying what kept it from being opened.
Result<Folder> OpenSpool(const std::string& path);

// The folder `name` in the open `spool` (done/, notified/), never through
// a link, made first when `make` and missing. A folder made here takes the
// spool's owner, group and mode; with `make`, one that was there owned by
// root while the spool is not (left by an earlier root run) is handed to
// the spool's owner. A Failure says what went wrong (a link: "a symbolic
// link, not followed").
Result<Folder> OpenOwnFolder(const Folder& spool, std::string_view name, bool make);

// Hands the file or folder open on `fd`, just made in `spool`, to the
// spool's owner and group, with the spool's mode (less the execute bits
// for a file). Where the process may not change owners, the mode alone.
void GiveToSpoolOwner(const Folder& spool, int fd, bool directory);

// Reads the file `name` in `folder` into `bytes`: opened without following
// a link or waiting, and read only when it is a regular file of at most
// `most` bytes. Returns an empty text, or what kept it from being read
// ("not a regular file", "a symbolic link", "5000 bytes", "it grew while
// it was read", ...).
std::string ReadSmallFile(const Folder& folder, const char* name, std::size_t most, std::string& bytes,
                          struct stat* info = nullptr);

}  // namespace talav
