// Whether the spool the sysop named can take applications, asked once when
// a program starts: a mistyped or unwritable spool then stops the program
// before any caller has typed a word, instead of losing the application
// at its very end.
#pragma once

#include <filesystem>
#include <string>

#include "console/result.hpp"

namespace talav {

// Whether `spool` can take applications, or a Failure saying what keeps it
// from it, as a sentence that names it ("the spool /srv/x/spool cannot be
// made: /srv/x does not exist"). A spool must be a folder this account may write in, or be
// missing from a folder it may write in, where it is made at the first
// application. Nothing is made or changed here.
Result<void> CheckSpool(const std::filesystem::path& spool);

}  // namespace talav
