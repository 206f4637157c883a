// talav-spool notify: acts once on every application that it has not yet
// told of, by mail through sendmail -t or by running a command of the
// sysop's, and remembers in each spool's notified/ folder what it has told.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace talav {

struct NotifySettings {
  std::optional<std::string> mailTo;   // --mail ADDRESS
  std::optional<std::string> command;  // --exec COMMAND: a program, given the file's path alone
  std::string sendmail = "/usr/sbin/sendmail";
  bool reveal = false;  // the masked answer in the clear in the mail
};

// Notifies every application of `spools` not yet in notified/, oldest
// first, and marks each once every action for it has succeeded. Returns 0;
// 1 when an action failed (that application is tried again next time);
// 128 + the signal when SIGTERM, SIGINT or SIGHUP stopped it between two
// applications.
int NotifyNew(std::span<const std::filesystem::path> spools, const NotifySettings& settings, std::ostream& out,
              std::ostream& err);

}  // namespace talav
