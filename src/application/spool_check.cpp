// The spool's check at start. The account's own rights are asked of the
// kernel (faccessat with the effective ids), so a read-only mount, a mode
// or an ACL that refuses the account is found as the writer would find it.
#include "application/spool_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talav {
namespace {

// Whether this account can make and remove names in `folder`, or why not.
Result<void> CheckWritable(const std::filesystem::path& folder) {
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  const int error = errno;
  if (error == EACCES) return Failure{"this account (uid " + std::to_string(geteuid()) + ") may not write in it"};
  return Failure{std::strerror(error)};
}

// The folder a missing spool would be made in: "spool" and "spool/" are
// made in ".", "/a/b/" in "/a".
std::filesystem::path ParentOf(const std::filesystem::path& spool) {
  const std::filesystem::path named = spool.has_filename() ? spool : spool.parent_path();
  const std::filesystem::path parent = named.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

Result<void> CheckMissingSpool(const std::filesystem::path& spool) {
  const std::string shown = "the spool " + spool.string() + " cannot be made: ";
  const std::filesystem::path parent = ParentOf(spool);
  struct stat status {};
  if (stat(parent.c_str(), &status) != 0) {
    if (errno == ENOENT) return Failure{shown + parent.string() + " does not exist"};
    return Failure{shown + parent.string() + ": " + std::strerror(errno)};
  }
  if (!S_ISDIR(status.st_mode)) return Failure{shown + parent.string() + " is not a folder"};
  if (const Result<void> writable = CheckWritable(parent); !writable) {
    return Failure{shown + "in " + parent.string() + ", " + writable.error().message};
  }
  return {};
}

}  // namespace

Result<void> CheckSpool(const std::filesystem::path& spool) {
  const std::string shown = "the spool " + spool.string();
  struct stat status {};
  if (stat(spool.c_str(), &status) != 0) {
    if (errno == ENOENT) return CheckMissingSpool(spool);
    return Failure{shown + ": " + std::strerror(errno)};
  }
  if (!S_ISDIR(status.st_mode)) return Failure{shown + " is not a folder"};
  if (const Result<void> writable = CheckWritable(spool); !writable) {
    return Failure{shown + " cannot take applications: " + writable.error().message};
  }
  return {};
}

}  // namespace talav
