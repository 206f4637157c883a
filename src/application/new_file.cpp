// Writing a new file whole or not at all. The bytes go to an O_TMPFILE file
// that has no name until it is complete and flushed; a file system that
// cannot make one gets a hidden name of the saving process instead, which
// a failure removes and a later save clears if the process was killed.
#include "application/new_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talav {
namespace {

constexpr int kNewFileMode = 0600;  // the distribution site's password is in it

std::string TemporaryName(std::string_view stem, long process) {
  return "." + std::string(stem) + "." + std::to_string(process);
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

// A save killed while its new file had a temporary name leaves that file
// behind; the next save removes those of processes that no longer run.
void RemoveLeftovers(FileSystem& files, const std::string& directory, std::string_view stem) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + std::string(stem) + ".";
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

NewFile::NewFile(FileSystem& files, std::string directory, std::string_view stem)
    : files_(files), directory_(std::move(directory)) {
  temporary_ = directory_ + "/" + TemporaryName(stem, getpid());
  RemoveLeftovers(files_, directory_, stem);
  files_.Unlink(temporary_.c_str());  // a leftover of an earlier run with this process number
}

NewFile::~NewFile() {
  CloseFile();
  if (hasTemporaryName_) files_.Unlink(temporary_.c_str());
}

void NewFile::CloseFile() {
  if (fd_ >= 0) files_.Close(fd_);
  fd_ = -1;
}

Saved NewFile::Fail(int code, ErrorPlace where) {
  CloseFile();
  if (hasTemporaryName_) files_.Unlink(temporary_.c_str());
  hasTemporaryName_ = false;
  return FileFailure{code, where};
}

Saved NewFile::Write(std::string_view contents) {
  fd_ = files_.Open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd_ = files_.Open(temporary_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kNewFileMode);
    hasTemporaryName_ = fd_ >= 0;
  }
  if (fd_ < 0) return FileFailure{OpenErrorCode(errno), place::kOpenApplication};
  // The umask can only have taken bits away: the owner gets back reading
  // and writing, and no one else gets anything.
  files_.ChangeMode(fd_, kNewFileMode);
  if (!WriteAll(files_, fd_, contents)) return Fail(WriteErrorCode(errno), place::kWriteApplication);
  if (files_.Sync(fd_) != 0) return Fail(error::kDiskFull, place::kCloseApplication);
  return {};
}

void NewFile::TakeOwnerOf(const struct stat& old) {
  if (files_.ChangeOwner(fd_, old.st_uid, old.st_gid) == 0) return;
  files_.ChangeOwner(fd_, static_cast<uid_t>(-1), old.st_gid);  // a group the process is in
}

Saved NewFile::Replace(const std::string& target) {
  if (!hasTemporaryName_) {
    if (files_.Link(fd_, temporary_.c_str()) != 0) return Fail(OpenErrorCode(errno), place::kCloseApplication);
    hasTemporaryName_ = true;
  }
  const int closed = files_.Close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(error::kDiskFull, place::kCloseApplication);
  if (files_.Rename(temporary_.c_str(), target.c_str()) != 0) {
    return Fail(error::kPathFileAccessError, place::kCloseApplication);
  }
  hasTemporaryName_ = false;
  SyncDirectory(files_, directory_);
  return {};
}

Saved NewFile::NameIfFree(const std::string& target, bool& taken) {
  taken = false;
  const int named =
      hasTemporaryName_ ? files_.RenameNoReplace(temporary_.c_str(), target.c_str()) : files_.Link(fd_, target.c_str());
  if (named != 0) {
    if (errno == EEXIST) {
      taken = true;
      return FileFailure{error::kPathFileAccessError, place::kCloseApplication};
    }
    return Fail(OpenErrorCode(errno), place::kCloseApplication);
  }
  hasTemporaryName_ = false;
  const int closed = files_.Close(fd_);
  fd_ = -1;
  if (closed != 0) {
    files_.Unlink(target.c_str());  // the name was this save's own
    return Fail(error::kDiskFull, place::kCloseApplication);
  }
  SyncDirectory(files_, directory_);
  return {};
}

}  // namespace talav
