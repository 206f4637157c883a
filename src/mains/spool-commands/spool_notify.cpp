// Once each, none missed: an application is marked only after its mail or
// command has succeeded, by a file of its name in notified/ made with
// O_EXCL and flushed to disk with its folder. A crash between two
// applications therefore loses nothing and repeats nothing; only a crash
// inside one action (after sendmail took the mail, before the mark) can
// tell of that one again, under the same Message-ID. SIGTERM, SIGINT and
// SIGHUP are held while an application is being told of and obeyed between
// two, so a stopped service finishes the one it is on. One notifier works
// on a spool at a time (a lock on its notified/ folder), which is made for
// the spool's owner and never reached through a link, so that root's
// notifier leaves the spool to its service and writes nowhere else.
// Only applications that are still in the spool are told of; a damaged
// file (cut short) is named once in the report, as a damaged file, and
// never mailed; a file that is no application (a note, a link) is passed over.
// Commands are started with posix_spawnp and never through a shell: the
// only argument is the path of the application's file.
#include "mains/spool-commands/spool_notify.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "application/spool_folders.hpp"
#include "application/spool_reader.hpp"
#include "console/exit_status.hpp"
#include "mains/spool-commands/spool_mail.hpp"
#include "mains/spool-commands/spool_text.hpp"

extern char** environ;

namespace talav {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

// The stop signal that arrived while held, or 0.
int PendingStop() {
  sigset_t pending;
  sigpending(&pending);
  for (int s : kStopSignals) {
    if (sigismember(&pending, s)) return s;
  }
  return 0;
}

// Runs `argv` with `input` on its standard input (nothing when empty: it
// reads /dev/null), its output on our standard error, and every signal as
// a program expects it. Fails, saying why, unless it exits with 0.
Result<void> Run(const std::vector<std::string>& argv, const std::string* input) {
  int pipeEnds[2] = {-1, -1};
  if (input != nullptr && pipe2(pipeEnds, O_CLOEXEC) != 0) return Failure{std::strerror(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (input != nullptr) close(pipeEnds[0]);
  if (spawned != 0) {
    if (input != nullptr) close(pipeEnds[1]);
    return Failure{argv[0] + ": " + std::strerror(spawned)};
  }
  std::string failure;
  if (input != nullptr) {
    std::size_t sent = 0;
    while (sent < input->size()) {
      const ssize_t wrote = write(pipeEnds[1], input->data() + sent, input->size() - sent);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        failure = argv[0] + " did not take the mail: " + std::strerror(errno);
        break;
      }
      sent += static_cast<std::size_t>(wrote);
    }
    close(pipeEnds[1]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Failure{argv[0] + ": " + std::strerror(errno)};
  }
  if (!failure.empty()) return Failure{failure};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return Failure{argv[0] + " exited with " + std::to_string(WEXITSTATUS(status))};
  return Failure{argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status))};
}

// Tells of one application: every action asked for, in turn, or fails with
// the first that failed.
Result<void> TellOf(const SpooledApplication& a, const NotifySettings& settings) {
  if (settings.mailTo) {
    const std::string mail = NotificationMail(a, *settings.mailTo, settings.reveal, std::time(nullptr));
    if (Result<void> sent = Run({settings.sendmail, "-t", "-oi"}, &mail); !sent) return sent;
  }
  if (settings.command) {
    // Absolute, so that no path can be taken for an option.
    const std::string path = std::filesystem::absolute(a.path).string();
    if (Result<void> ran = Run({*settings.command, path}, nullptr); !ran) return ran;
  }
  return {};
}

// Records that `name` has been told of: a new empty file of the spool's
// owner, flushed with its folder. One that is there already counts as
// recorded; O_EXCL never follows a link planted at the name.
bool Mark(const Folder& spool, const Folder& notified, const std::string& name) {
  const int fd = openat(notified.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST;
  GiveToSpoolOwner(spool, fd, false);
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced && fsync(notified.fd()) == 0;
}

bool IsMarked(const Folder& notified, const std::string& name) {
  return faccessat(notified.fd(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the file is still in the spool: one filed in done/ (or removed)
// since the spool was read is not told of.
bool StillThere(const Folder& spool, const SpooledApplication& a) {
  return faccessat(spool.fd(), a.fileName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

enum class Kind { kApplication, kDamaged, kUnreadable, kForeign };

// What notify makes of a file: an application to tell of; a damaged one
// (cut short), to be named once in its report and never mailed; one that
// could not be read, named each time until it can; and what is no
// application at all (a note, a link, a FIFO), passed over.
Kind KindOf(const SpooledApplication& a) {
  if (a.problem.empty()) return Kind::kApplication;
  if (a.problem.starts_with("unreadable")) return Kind::kUnreadable;
  if (!a.regular || a.problem.starts_with("not an application")) return Kind::kForeign;
  return Kind::kDamaged;
}

// Opens the spool and its notified/ folder, made for the spool's owner if
// missing and never reached through a link, and locks it against other
// notifiers, or fails saying what went wrong.
Result<void> OpenForNotifying(const std::filesystem::path& spool, Folder& folder, Folder& notified) {
  Result<Folder> opened = OpenSpool(spool.string());
  if (!opened) return Failure{spool.string() + ": " + opened.error().message};
  folder = std::move(*opened);
  Result<Folder> own = OpenOwnFolder(folder, kNotifiedFolder, true);
  if (!own) return Failure{(spool / kNotifiedFolder).string() + ": " + own.error().message};
  notified = std::move(*own);
  if (flock(notified.fd(), LOCK_EX) != 0) {
    return Failure{(spool / kNotifiedFolder).string() + ": " + std::strerror(errno)};
  }
  return {};
}

// Tells of one file as its kind asks and marks it. Returns 0 or 1.
int NotifyOne(const SpooledApplication& a, const Folder& spool, const Folder& notified, const NotifySettings& settings,
              std::ostream& out, std::ostream& err) {
  const Kind kind = KindOf(a);
  if (kind == Kind::kForeign || IsMarked(notified, a.fileName) || !StillThere(spool, a)) return 0;
  if (kind == Kind::kUnreadable) {
    err << "talav-spool: " << ShownName(a.id) << " not notified: " << a.problem << "\n";
    return 1;
  }
  if (kind == Kind::kApplication) {
    if (const Result<void> told = TellOf(a, settings); !told) {
      err << "talav-spool: " << ShownName(a.id) << " not notified: " << ShownName(told.error().message) << "\n";
      return 1;
    }
  }
  if (!Mark(spool, notified, a.fileName)) {
    err << "talav-spool: " << ShownName(a.id) << " notified, but not recorded: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (kind == Kind::kDamaged) {
    err << "talav-spool: " << ShownName(a.id) << " is a damaged file (" << a.problem
        << "), not an application; it is not told of\n";
    return 0;
  }
  out << ShownName(a.id) << ": notified\n";
  out.flush();
  return 0;
}

// One spool; returns the exit status so far, or a stop signal's.
int NotifySpool(const std::filesystem::path& spool, const NotifySettings& settings, std::ostream& out,
                std::ostream& err) {
  Folder folder, notified;
  if (const Result<void> opened = OpenForNotifying(spool, folder, notified); !opened) {
    err << "talav-spool: " << ShownName(opened.error().message) << "\n";
    return 1;
  }
  const std::filesystem::path one[] = {spool};
  const SpoolListing listing = ReadSpools(one, false);
  int status = 0;
  for (const auto& error : listing.errors) {
    err << "talav-spool: " << ShownName(error) << "\n";
    status = 1;
  }
  for (const SpooledApplication& a : listing.applications) {
    if (const int stop = PendingStop(); stop != 0) return ExitStatus(StopCause::kSignal, stop);
    status = std::max(status, NotifyOne(a, folder, notified, settings, out, err));
  }
  return status;
}

}  // namespace

int NotifyNew(std::span<const std::filesystem::path> spools, const NotifySettings& settings, std::ostream& out,
              std::ostream& err) {
  const sigset_t stops = StopSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stops, &before);
  int status = 0;
  for (const auto& spool : spools) {
    const int result = NotifySpool(spool, settings, out, err);
    if (result > 128) {
      status = result;
      break;
    }
    status = std::max(status, result);
    out.flush();
  }
  if (status <= 128 && PendingStop() != 0) status = ExitStatus(StopCause::kSignal, PendingStop());
  if (status > 128) {
    // Ends the way the signal asked for.
    out.flush();
    return status;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return status;
}

}  // namespace talav
