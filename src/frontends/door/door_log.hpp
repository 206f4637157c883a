// Where the door's log lines go: standard error, for the BBS's log or the
// journal, unless standard error is the caller's own terminal (a session
// over SSH, whose pseudo-terminal is all three standard streams). Then
// they go to the system log, and the caller's screen shows nothing but
// the form.
#pragma once

#include <string_view>

namespace talav::door {

// Writes one line (without its newline) where the log goes. The text is
// data, never a format.
void WriteDoorLog(std::string_view line);

}  // namespace talav::door
