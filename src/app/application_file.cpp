// Atomic replacement of the application file. The new application goes to
// an unnamed file in the same directory (or, where the file system cannot
// make one, a hidden temporary name), is flushed to disk, and only then takes
// the application file's name. A failure at any step leaves the previous
// application as it was and removes what was written.
#include "app/application_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, procPath, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
  }
  int Rename(const char* from, const char* to) override { return rename(from, to); }
  int Unlink(const char* path) override { return unlink(path); }
};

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
    default: return error::kDiskFull;
  }
}

// An existing application that may not be written is not replaced, as it
// could not have been overwritten in place either.
bool MayReplace(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return access(path.c_str(), W_OK) == 0;
}

bool WriteAll(FileSystem& files, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long wrote = files.Write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Best effort: makes the rename itself survive a crash.
void SyncDirectory(FileSystem& files, const std::string& directory) {
  const int fd = files.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  files.Sync(fd);
  files.Close(fd);
}

// The hidden name a save gives its new file just before the rename:
// "." + the application's name + "." + the saving process's number.
std::string TemporaryName(std::string_view name, long process) {
  return "." + std::string(name) + "." + std::to_string(process);
}

// A save killed between naming its new file and the rename leaves that file
// behind; the next save removes those of processes that no longer run.
void RemoveLeftovers(FileSystem& files, const std::string& directory, std::string_view name) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const std::string prefix = TemporaryName(name, 0).substr(0, name.size() + 2);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view found = entry->d_name;
    if (!found.starts_with(prefix) || found.size() == prefix.size()) continue;
    const std::string digits(found.substr(prefix.size()));
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const long process = std::strtol(digits.c_str(), nullptr, 10);
    if (process > 0 && kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) {
      files.Unlink((directory + "/" + std::string(found)).c_str());
    }
  }
  closedir(dir);
}

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem files;
  return files;
}

std::string ApplicationFileContents(const std::array<std::string, 7>& lines) {
  std::string contents;
  for (const auto& line : lines) contents += line + "\r\n";
  return contents;
}

std::optional<FileFailure> ReplaceFile(FileSystem& files, const std::string& directory,
                                       std::string_view name, std::string_view contents) {
  const std::string target = directory + "/" + std::string(name);
  const std::string temporary = directory + "/" + TemporaryName(name, getpid());
  if (!MayReplace(target)) return FileFailure{error::kPathFileAccessError, place::kOpenApplication};
  RemoveLeftovers(files, directory, name);
  files.Unlink(temporary.c_str());  // a leftover of an earlier run with this process number

  bool named = false;
  int fd = files.Open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = files.Open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    named = true;
  }
  if (fd < 0) return FileFailure{OpenErrorCode(errno), place::kOpenApplication};

  auto fail = [&](int code, ErrorPlace where) {
    if (fd >= 0) files.Close(fd);
    if (named) files.Unlink(temporary.c_str());
    return FileFailure{code, where};
  };
  if (!WriteAll(files, fd, contents)) return fail(WriteErrorCode(errno), place::kWriteApplication);
  if (files.Sync(fd) != 0) return fail(error::kDiskFull, place::kCloseApplication);
  if (!named) {
    if (files.Link(fd, temporary.c_str()) != 0) return fail(OpenErrorCode(errno), place::kCloseApplication);
    named = true;
  }
  const int closed = files.Close(fd);
  fd = -1;
  if (closed != 0) return fail(error::kDiskFull, place::kCloseApplication);
  if (files.Rename(temporary.c_str(), target.c_str()) != 0) {
    return fail(error::kPathFileAccessError, place::kCloseApplication);
  }
  SyncDirectory(files, directory);
  return std::nullopt;
}

}  // namespace talav
