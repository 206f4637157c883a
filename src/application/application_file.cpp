// Atomic replacement of the application file through a NewFile. A failure
// at any step leaves the previous application as it was and removes what
// was written. A replaced file stays with its owner: a sysop saving over a
// caller's application must not take it away from them.
#include "application/application_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "application/new_file.hpp"

namespace talav {
namespace {

// An existing application that may not be written is not replaced, as it
// could not have been overwritten in place either. `old` receives what the
// existing file is, or stays empty when there is none.
bool MayReplace(const std::string& path, std::optional<struct stat>& old) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  if (access(path.c_str(), W_OK) != 0) return false;
  old = info;
  return true;
}

}  // namespace

std::string ApplicationFileContents(const ApplicationLines& lines) {
  std::string contents;
  for (const auto& line : lines) contents += line + "\r\n";
  return contents;
}

Saved ReplaceFile(FileSystem& files, const std::string& directory, std::string_view name, std::string_view contents) {
  const std::string target = directory + "/" + std::string(name);
  std::optional<struct stat> old;
  if (!MayReplace(target, old)) return FileFailure{error::kPathFileAccessError, place::kOpenApplication};
  NewFile file(files, directory, name);
  if (Saved written = file.Write(contents); !written) return written;
  if (old) file.TakeOwnerOf(*old);
  return file.Replace(target);
}

}  // namespace talav
