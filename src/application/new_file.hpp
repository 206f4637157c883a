// A new file on its way to its final name: written to an unnamed file in
// the target directory (or, where the file system cannot make one, under a
// hidden temporary name), flushed to disk, and only then named. Replacing
// the application file and filing an application in the spool both go this
// way; what is left of a failed attempt is removed when the NewFile ends.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "application/file_system.hpp"

namespace talav {

class NewFile {
 public:
  // `stem` names the hidden temporary: "." + stem + "." + process number.
  NewFile(FileSystem& files, std::string directory, std::string_view stem);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Writes `contents` to a new file of mode 0600, whatever the umask, and
  // flushes it to disk.
  Saved Write(std::string_view contents);

  // Hands the file to the owner and group of `old`, or to its group alone,
  // as far as the process may; the mode stays 0600.
  void TakeOwnerOf(const struct stat& old);

  // Renames the flushed file over `target`, replacing what had that name.
  Saved Replace(const std::string& target);

  // Gives the flushed file the name `target` unless something has it;
  // otherwise fails, with `taken` set when the only fault is that the name
  // exists (so another name may be tried).
  Saved NameIfFree(const std::string& target, bool& taken);

 private:
  Saved Fail(int code, ErrorPlace where);
  void CloseFile();

  FileSystem& files_;
  std::string directory_;
  std::string temporary_;
  int fd_ = -1;
  bool hasTemporaryName_ = false;
};

}  // namespace talav
