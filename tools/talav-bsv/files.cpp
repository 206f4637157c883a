// File access for talav-bsv through POSIX calls, which say exactly what
// went wrong (a directory, a missing folder, a full disk).
#include "talav-bsv/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace talav::bsv {
namespace {

std::string SystemError() { return std::strerror(errno); }

// Closes the descriptor when the function that opened it returns.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now, reporting the error that a late write may surface here.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A name beside `path` that no other file has yet, opened for writing.
// Mode 0666 lets the umask decide, as for any file a tool creates.
int CreateTemporary(const std::filesystem::path& path, std::string& name) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = (folder /
            ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt)))
               .string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return Failure{"cannot open: " + SystemError()};
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return Failure{"cannot read: " + SystemError()};
  if (S_ISDIR(info.st_mode)) return Failure{"is a directory, not a file"};
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{"cannot read: " + SystemError()};
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> ReplaceFile(const std::string& path, const std::string& bytes) {
  std::string temporary;
  Descriptor file(CreateTemporary(path, temporary));
  if (file.Get() < 0) return Failure{"cannot create a file beside it: " + SystemError()};
  auto fail = [&temporary](const std::string& what) {
    Failure failure{what + ": " + SystemError()};
    ::unlink(temporary.c_str());
    return failure;
  };
  if (!WriteAll(file.Get(), bytes)) return fail("cannot write");
  if (::fsync(file.Get()) != 0) return fail("cannot write");
  if (!file.Close()) return fail("cannot write");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot replace it");
  return {};
}

}  // namespace talav::bsv
