// A file system for tests that passes every call on to the real one,
// except the one chosen to fail with the chosen error.
#pragma once

#include <fcntl.h>

#include <cerrno>

#include "application/file_system.hpp"

namespace talav::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  enum class Step { kNone, kOpen, kWrite, kShortWrite, kSync, kLink, kClose, kRename, kChangeOwner, kMakeDirectory };
  FaultyFileSystem(Step step, int error) : step_(step), error_(error) {}

  // Makes the file system one that cannot create unnamed files, so saving
  // takes its hidden temporary name instead.
  void WithoutUnnamedFiles() { unnamedFiles_ = false; }

  // Lets the chosen step succeed `count` times before it fails.
  void PassFirst(int count) { passes_ = count; }

  int Open(const char* path, int flags, int mode) override {
    if ((flags & O_TMPFILE) == O_TMPFILE && !unnamedFiles_) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if ((flags & O_WRONLY) != 0 && Fails(Step::kOpen)) return -1;  // not the directory sync
    return real_.Open(path, flags, mode);
  }
  long Write(int fd, const char* bytes, std::size_t count) override {
    if (step_ == Step::kShortWrite) {  // a few bytes fit, then the disk is full
      step_ = Step::kWrite;
      return real_.Write(fd, bytes, count < 3 ? count : 3);
    }
    if (Fails(Step::kWrite)) return -1;
    return real_.Write(fd, bytes, count);
  }
  int Sync(int fd) override { return Fails(Step::kSync) ? -1 : real_.Sync(fd); }
  int Close(int fd) override {
    const int result = real_.Close(fd);
    return Fails(Step::kClose) ? -1 : result;
  }
  int Link(int fd, const char* path) override { return Fails(Step::kLink) ? -1 : real_.Link(fd, path); }
  int Rename(const char* from, const char* to) override { return Fails(Step::kRename) ? -1 : real_.Rename(from, to); }
  int RenameNoReplace(const char* from, const char* to) override {
    return Fails(Step::kRename) ? -1 : real_.RenameNoReplace(from, to);
  }
  int Unlink(const char* path) override { return real_.Unlink(path); }
  int ChangeOwner(int fd, uid_t user, gid_t group) override {
    return Fails(Step::kChangeOwner) ? -1 : real_.ChangeOwner(fd, user, group);
  }
  int MakeDirectory(const char* path, int mode) override {
    return Fails(Step::kMakeDirectory) ? -1 : real_.MakeDirectory(path, mode);
  }
  int ChangeMode(int fd, int mode) override { return real_.ChangeMode(fd, mode); }

 private:
  bool Fails(Step step) {
    if (step != step_) return false;
    if (passes_ > 0) {
      --passes_;
      return false;
    }
    errno = error_;
    return true;
  }
  FileSystem& real_ = RealFileSystem();
  Step step_;
  int error_;
  bool unnamedFiles_ = true;
  int passes_ = 0;
};

}  // namespace talav::testing
