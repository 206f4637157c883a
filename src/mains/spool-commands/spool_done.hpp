// talav-spool done: filing applications as answered by moving each into
// done/ beside it. A move never replaces a file and never loses one; two
// runs at once on the same application leave it once in done/.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "application/spool_reader.hpp"

namespace talav {

// Moves the application of each id in `listing` (read with its done/
// folders) into done/. An id that is already done is said so; an unknown
// or ambiguous one, or a move that fails, gets a message on `err`.
// Returns 0, or 1 when any id could not be filed.
int FileAsDone(std::span<const SpooledApplication> listing, std::span<const std::string_view> ids, std::ostream& out,
               std::ostream& err);

}  // namespace talav
