// The move is renameat2 with RENAME_NOREPLACE, which fails instead of
// replacing; where the file system cannot do that, a hard link under the
// new name (which also never replaces) and then the removal of the old
// name. A name that is already taken in done/ is compared: the same bytes
// mean the application was filed before (a copy merged twice, or a link
// whose removal was cut short), other bytes keep both files. done/ is
// opened beside the spool without following a link, and only small
// regular files are ever compared, so nothing the spool's account planted
// can send root elsewhere, hang it or fill its memory. An application's
// caller file follows it.
#include "mains/spool-commands/spool_done.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "application/spool_folders.hpp"
#include "mains/spool-commands/spool_text.hpp"

namespace talav {
namespace {

enum class Moved { kMoved, kAlreadyDone };

// An application filed as done, and when its caller file could not follow
// it, why (the application is done all the same).
struct Filed {
  Moved moved = Moved::kMoved;
  std::string callerFileStayed;
};

// A whole application is at most 168 bytes; anything larger is not one.
constexpr std::size_t kMostCompared = 4096;

// Whether `name` holds the same small regular file in both folders; a
// link, a FIFO, a device or a large file is never read, and never the same.
bool SameContents(const Folder& one, const Folder& other, const char* name) {
  std::string first, second;
  return ReadSmallFile(one, name, kMostCompared, first).empty() &&
         ReadSmallFile(other, name, kMostCompared, second).empty() && first == second;
}

int MoveNoReplace(int from, int to, const char* name) {
  if (renameat2(from, name, to, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(from, name, to, name, 0) != 0) return -1;
  return unlinkat(from, name, 0);
}

// Moves `name` from `from` into `to`, or fails saying why not.
Result<Moved> MoveFile(const Folder& from, const Folder& to, const char* name) {
  if (MoveNoReplace(from.fd(), to.fd(), name) == 0) {
    fsync(to.fd());
    fsync(from.fd());
    return Moved::kMoved;
  }
  const int error = errno;
  if (error == ENOENT && faccessat(to.fd(), name, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
    return Moved::kAlreadyDone;  // another run filed it just now
  }
  if (error == EEXIST && SameContents(from, to, name)) {
    if (unlinkat(from.fd(), name, 0) == 0 || errno == ENOENT) {
      fsync(from.fd());
      return Moved::kAlreadyDone;
    }
    return Failure{std::strerror(errno)};
  }
  return Failure{error == EEXIST ? "done/ already holds another file of that name; both are kept"
                                 : std::strerror(error)};
}

// The application's caller file follows it into done/, where there is one.
// One that cannot follow stays, and the Failure says why.
Result<void> MoveCallerFile(const Folder& spool, const Folder& done, const SpooledApplication& a) {
  const std::string name = CallerFileName(a.fileName);
  if (name.empty() || faccessat(spool.fd(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (const Result<Moved> moved = MoveFile(spool, done, name.c_str()); !moved) {
    return Failure{"its caller file stayed: " + moved.error().message};
  }
  return {};
}

// Moves `a` into its spool's done/ folder, which is made for the spool's
// owner if missing and never reached through a link, or fails saying why.
Result<Filed> MoveToDone(const SpooledApplication& a) {
  const Result<Folder> spool = OpenSpool(a.spool.string());
  if (!spool) return Failure{a.spool.string() + ": " + spool.error().message};
  const Result<Folder> done = OpenOwnFolder(*spool, kDoneFolder, true);
  if (!done) return Failure{(a.spool / kDoneFolder).string() + ": " + done.error().message};
  const Result<Moved> moved = MoveFile(*spool, *done, a.fileName.c_str());
  if (!moved) return moved.error();
  Filed filed{*moved, {}};
  if (const Result<void> caller = MoveCallerFile(*spool, *done, a); !caller) {
    filed.callerFileStayed = caller.error().message;
  }
  return filed;
}

}  // namespace

int FileAsDone(std::span<const SpooledApplication> listing, std::span<const std::string_view> ids, std::ostream& out,
               std::ostream& err) {
  int status = 0;
  for (const std::string_view id : ids) {
    std::vector<const SpooledApplication*> waiting;
    bool done = false;
    for (const SpooledApplication& a : listing) {
      if (a.id != id) continue;
      if (a.done) {
        done = true;
      } else {
        waiting.push_back(&a);
      }
    }
    const std::string shown = ShownName(id);
    if (waiting.empty()) {
      if (done) {
        out << shown << ": already done\n";
      } else {
        err << "talav-spool: no application " << shown << " in the spool\n";
        status = 1;
      }
      continue;
    }
    if (waiting.size() > 1) {
      err << "talav-spool: " << shown << " is in more than one spool; name one with --spool:";
      for (const auto* a : waiting) err << " " << ShownName(a->spool.string());
      err << "\n";
      status = 1;
      continue;
    }
    const Result<Filed> filed = MoveToDone(*waiting.front());
    if (!filed) {
      err << "talav-spool: " << shown << " was not filed as done: " << ShownName(filed.error().message) << "\n";
      status = 1;
      continue;
    }
    switch (filed->moved) {
      case Moved::kMoved:
        out << shown << ": done\n";
        if (!filed->callerFileStayed.empty()) {
          err << "talav-spool: " << shown << ": " << ShownName(filed->callerFileStayed) << "\n";
        }
        break;
      case Moved::kAlreadyDone: out << shown << ": already done\n"; break;
    }
  }
  return status;
}

}  // namespace talav
