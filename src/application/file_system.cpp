// The real file calls behind FileSystem, and the mapping of the operating
// system's errors to the stop codes that saving reports.
#include "application/file_system.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace talav {
namespace {

class PosixFileSystem final : public FileSystem {
 public:
  int Open(const char* path, int flags, int mode) override { return open(path, flags, mode); }
  long Write(int fd, const char* bytes, std::size_t count) override { return write(fd, bytes, count); }
  int Sync(int fd) override { return fsync(fd); }
  int Close(int fd) override { return close(fd); }
  int Link(int fd, const char* path) override {
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, procPath, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
  }
  int Rename(const char* from, const char* to) override { return rename(from, to); }
  int RenameNoReplace(const char* from, const char* to) override {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link never replaces either.
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
  }
  int Unlink(const char* path) override { return unlink(path); }
  int ChangeOwner(int fd, uid_t user, gid_t group) override { return fchown(fd, user, group); }
  int MakeDirectory(const char* path, int mode) override { return mkdir(path, static_cast<mode_t>(mode)); }
  int ChangeMode(int fd, int mode) override { return fchmod(fd, static_cast<mode_t>(mode)); }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem files;
  return files;
}

void SyncDirectory(FileSystem& files, const std::string& directory) {
  const int fd = files.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  files.Sync(fd);
  files.Close(fd);
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

int OpenErrorCode(int osError) {
  switch (osError) {
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return error::kPermissionDenied;
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT: return error::kTooManyFiles;
    default: return error::kPathFileAccessError;
  }
}

int WriteErrorCode(int osError) {
  switch (osError) {
    case EACCES:
    case EPERM:
    case EROFS: return error::kPathFileAccessError;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return error::kPermissionDenied;
    default: return error::kDiskFull;  // ENOSPC, EDQUOT, EFBIG past a file-size limit, EIO
  }
}

}  // namespace talav
