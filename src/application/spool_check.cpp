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

// Why this account cannot make or remove names in `folder`; empty if it can.
std::string WriteProblem(const std::filesystem::path& folder) {
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  const int error = errno;
  if (error == EACCES) return "this account (uid " + std::to_string(geteuid()) + ") may not write in it";
  return std::strerror(error);
}

// The folder a missing spool would be made in: "spool" and "spool/" are
// made in ".", "/a/b/" in "/a".
std::filesystem::path ParentOf(const std::filesystem::path& spool) {
  const std::filesystem::path named = spool.has_filename() ? spool : spool.parent_path();
  const std::filesystem::path parent = named.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string MissingSpoolProblem(const std::filesystem::path& spool) {
  const std::string shown = "the spool " + spool.string() + " cannot be made: ";
  const std::filesystem::path parent = ParentOf(spool);
  struct stat status {};
  if (stat(parent.c_str(), &status) != 0) {
    if (errno == ENOENT) return shown + parent.string() + " does not exist";
    return shown + parent.string() + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return shown + parent.string() + " is not a folder";
  if (std::string why = WriteProblem(parent); !why.empty()) return shown + "in " + parent.string() + ", " + why;
  return {};
}

}  // namespace

std::string SpoolProblem(const std::filesystem::path& spool) {
  const std::string shown = "the spool " + spool.string();
  struct stat status {};
  if (stat(spool.c_str(), &status) != 0) {
    if (errno == ENOENT) return MissingSpoolProblem(spool);
    return shown + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return shown + " is not a folder";
  if (std::string why = WriteProblem(spool); !why.empty()) return shown + " cannot take applications: " + why;
  return {};
}

}  // namespace talav
