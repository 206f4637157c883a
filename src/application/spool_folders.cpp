// Opening the spool's folders and files relative to an open directory,
// with O_NOFOLLOW and O_NONBLOCK, and checking with fstat what was opened
// before anything is read or handed over.
#include "application/spool_folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talav {
namespace {

constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kExecuteBits = 0111;

// What kept `name` in `folder` from being opened as a folder.
std::string Problem(int error, int folder, const std::string& name) {
  struct stat info {};
  if ((error == ELOOP || error == ENOTDIR) && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return "a symbolic link, not followed";
  }
  return std::strerror(error);
}

bool RootOwnedInOthersSpool(const struct stat& folder, const struct stat& spool) {
  return folder.st_uid == 0 && spool.st_uid != 0;
}

}  // namespace

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<Folder> OpenSpool(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure{std::strerror(errno)};
  return Folder(fd);
}

void GiveToSpoolOwner(const Folder& spool, int fd, bool directory) {
  struct stat owner {};
  if (fstat(spool.fd(), &owner) != 0) return;
  mode_t mode = owner.st_mode & kPermissionBits;
  if (!directory) mode &= ~kExecuteBits;
  // The owner first, as a change of owner may clear bits that the mode then
  // sets. Root that could not give it away keeps it to itself.
  const bool given = fchown(fd, owner.st_uid, owner.st_gid) == 0;
  if (!given && geteuid() == 0) return;
  fchmod(fd, mode);
}

Result<Folder> OpenOwnFolder(const Folder& spool, std::string_view name, bool make) {
  const std::string folderName(name);
  const bool made = make && mkdirat(spool.fd(), folderName.c_str(), 0700) == 0;
  if (make && !made && errno != EEXIST) return Failure{Problem(errno, spool.fd(), folderName)};
  Folder folder(openat(spool.fd(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.open()) return Failure{Problem(errno, spool.fd(), folderName)};
  struct stat info {
  }, owner{};
  if (made) {
    GiveToSpoolOwner(spool, folder.fd(), true);
  } else if (make && fstat(folder.fd(), &info) == 0 && fstat(spool.fd(), &owner) == 0 &&
             RootOwnedInOthersSpool(info, owner) && geteuid() == 0) {
    // One that root could not give away is still the folder asked for.
    [[maybe_unused]] const int given = fchown(folder.fd(), owner.st_uid, owner.st_gid);
  }
  return folder;
}

std::string ReadSmallFile(const Folder& folder, const char* name, std::size_t most, std::string& bytes,
                          struct stat* info) {
  const int fd = openat(folder.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? "a symbolic link" : std::string("unreadable: ") + std::strerror(errno);
  struct stat seen {};
  std::string problem;
  if (fstat(fd, &seen) != 0) {
    problem = std::string("unreadable: ") + std::strerror(errno);
  } else if (S_ISDIR(seen.st_mode)) {
    problem = "a directory";
  } else if (!S_ISREG(seen.st_mode)) {
    problem = "not a regular file";
  } else if (static_cast<std::size_t>(seen.st_size) > most) {
    problem = std::to_string(seen.st_size) + " bytes";
  } else {
    // The size fstat gave and one byte more, to see a file that grew since.
    const std::size_t room = std::min(static_cast<std::size_t>(seen.st_size), most) + 1;
    bytes.resize(room);
    std::size_t have = 0;
    while (have < room) {
      const ssize_t got = read(fd, bytes.data() + have, room - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        problem = std::string("unreadable: ") + std::strerror(errno);
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    if (problem.empty() && have > static_cast<std::size_t>(seen.st_size)) problem = "it grew while it was read";
  }
  if (info != nullptr) *info = seen;
  close(fd);
  return problem;
}

}  // namespace talav
