// The move is renameat2 with RENAME_NOREPLACE, which fails instead of
// replacing; where the file system cannot do that, a hard link under the
// new name (which also never replaces) and then the removal of the old
// name. A name that is already taken in done/ is compared: the same bytes
// mean the application was filed before (a copy merged twice, or a link
// whose removal was cut short), other bytes keep both files.
#include "spool-commands/spool_done.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "spool-commands/spool_text.hpp"

namespace talav {
namespace {

enum class Moved { kMoved, kAlreadyDone, kFailed };

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int OpenFolder(const std::filesystem::path& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int MoveNoReplace(int from, int to, const char* name) {
  if (renameat2(from, name, to, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(from, name, to, name, 0) != 0) return -1;
  return unlinkat(from, name, 0);
}

// Moves `a` into its spool's done/ folder; `why` receives what failed.
Moved MoveToDone(const SpooledApplication& a, std::string& why) {
  const std::filesystem::path doneFolder = a.spool / kDoneFolder;
  if (mkdir(doneFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = doneFolder.string() + ": " + std::strerror(errno);
    return Moved::kFailed;
  }
  const int from = OpenFolder(a.spool);
  const int to = OpenFolder(doneFolder);
  Moved result = Moved::kFailed;
  if (from < 0 || to < 0) {
    why = (from < 0 ? a.spool : doneFolder).string() + ": " + std::strerror(errno);
  } else if (MoveNoReplace(from, to, a.fileName.c_str()) == 0) {
    fsync(to);
    fsync(from);
    result = Moved::kMoved;
  } else if (errno == ENOENT && faccessat(to, a.fileName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
    result = Moved::kAlreadyDone;  // another run filed it just now
  } else if (errno == EEXIST && Contents(a.path) == Contents(doneFolder / a.fileName)) {
    if (unlinkat(from, a.fileName.c_str(), 0) == 0 || errno == ENOENT) {
      fsync(from);
      result = Moved::kAlreadyDone;
    } else {
      why = std::strerror(errno);
    }
  } else if (errno == EEXIST) {
    why = "done/ already holds another file of that name; both are kept";
  } else {
    why = std::strerror(errno);
  }
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  return result;
}

}  // namespace

int FileAsDone(std::span<const SpooledApplication> listing, std::span<const std::string_view> ids,
               std::ostream& out, std::ostream& err) {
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
    std::string why;
    switch (MoveToDone(*waiting.front(), why)) {
      case Moved::kMoved:
        out << shown << ": done\n";
        break;
      case Moved::kAlreadyDone:
        out << shown << ": already done\n";
        break;
      case Moved::kFailed:
        err << "talav-spool: " << shown << " was not filed as done: " << ShownName(why) << "\n";
        status = 1;
        break;
    }
  }
  return status;
}

}  // namespace talav
