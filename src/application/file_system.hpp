// The few operating-system calls that saving needs, behind one interface so
// that tests can make any one of them fail, and how their errors map to the
// fatal stop's codes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "console/fatal_stop.hpp"
#include "console/result.hpp"

namespace talav {

// A failed save: the fatal stop's code and the place of the failing step.
struct FileFailure {
  int code;
  ErrorPlace where;
};

// A step of saving: done, or the FileFailure that stops it.
using Saved = Result<void, FileFailure>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const char* path, int flags, int mode) = 0;
  virtual long Write(int fd, const char* bytes, std::size_t count) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Link(int fd, const char* path) = 0;  // gives an unnamed file a name, never replacing
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int RenameNoReplace(const char* from, const char* to) = 0;  // EEXIST when `to` exists
  virtual int Unlink(const char* path) = 0;
  virtual int ChangeOwner(int fd, uid_t user, gid_t group) = 0;
  virtual int MakeDirectory(const char* path, int mode) = 0;
  virtual int ChangeMode(int fd, int mode) = 0;  // the whole mode, whatever the umask took away
};
FileSystem& RealFileSystem();

// Flushes a directory's entries to disk, so that a new name in it survives
// a crash. Best effort: a directory that cannot be opened is left as it is.
void SyncDirectory(FileSystem& files, const std::string& directory);

// Makes a write past the file-size limit (RLIMIT_FSIZE, as a shell's
// ulimit -f, systemd's LimitFSIZE= or a BBS may set it) fail with EFBIG, so
// that saving reports "Disk full", instead of SIGXFSZ killing the program
// with half a save. The programs call it first thing.
void IgnoreFileSizeSignal();

// The stop code for a file that could not be created or named.
int OpenErrorCode(int osError);
// The stop code for bytes that could not be written.
int WriteErrorCode(int osError);

}  // namespace talav
