// The door's log line to standard error, or to syslog(3) when standard
// error is a terminal.
#include "frontends/door/door_log.hpp"

#include <syslog.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace talav::door {

void WriteDoorLog(std::string_view line) {
  if (isatty(STDERR_FILENO) == 0) {
    std::cerr << line << "\n" << std::flush;
    return;
  }
  const std::string text(line);
  openlog("talav", LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s", text.c_str());
  closelog();
}

}  // namespace talav::door
