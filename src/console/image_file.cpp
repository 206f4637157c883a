// Reading screen-image files with POSIX calls, so that every failure keeps
// the operating system's reason and maps onto its message.
#include "console/image_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/fatal_stop.hpp"

namespace talav {
namespace {

int OpenErrorCode(int osError) {
  switch (osError) {
    case ENOTDIR: return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return error::kPathFileAccessError;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return error::kPermissionDenied;
    default: return error::kFileNotFound;
  }
}

// Reads up to `count` bytes; false if a read fails. A short count means the
// file ended.
bool ReadUpTo(int fd, std::size_t count, std::string& out) {
  std::size_t have = out.size();
  out.resize(have + count);
  while (count > 0) {
    const ssize_t got = read(fd, out.data() + have, count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  out.resize(have);
  return true;
}

Result<ScreenImage> ReadOpenImage(int fd) {
  std::string bytes;
  if (!ReadUpTo(fd, kImageHeaderSize, bytes) || bytes.size() < kImageHeaderSize) {
    return Failure{"", error::kBadFileMode};
  }
  const std::size_t length =
      static_cast<unsigned char>(bytes[5]) | (static_cast<std::size_t>(static_cast<unsigned char>(bytes[6])) << 8);
  if (!ReadUpTo(fd, length, bytes)) return Failure{"", error::kBadFileMode};
  if (auto image = ParseScreenImage(bytes)) return *image;
  return Failure{"", error::kBadFileMode};
}

}  // namespace

Result<ScreenImage> ReadImageFile(const std::vector<std::filesystem::path>& directories, std::string_view fileName) {
  int code = error::kFileNotFound;
  for (const auto& directory : directories) {
    const std::string path = (directory / std::string(fileName)).string();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      code = OpenErrorCode(errno);
      if (errno == ENOENT) continue;
      return Failure{"", code};
    }
    Result<ScreenImage> result = ReadOpenImage(fd);
    close(fd);
    return result;
  }
  return Failure{"", code};
}

}  // namespace talav
