// How the one who starts the program wants applications saved: besides
// "TÅLÅV.APP" in the current directory, optionally a spool directory that
// keeps every application under a name of its own, and the node that the
// spool's names mention, and who the caller is to the board that sent them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "application/caller_identity.hpp"

namespace talav {

inline constexpr std::string_view kDefaultNode = "local";

struct SaveSettings {
  std::optional<std::filesystem::path> spool;  // also file every application here
  std::string node{kDefaultNode};              // the caller's line; only its letters and digits are used
  // A door's caller is served by the spool alone: once it holds the
  // application, a "TÅLÅV.APP" that cannot be written is reported and the
  // caller told it was filed. Elsewhere that is a fatal stop, since the
  // closing screen sends the applicant to "TÅLÅV.APP".
  bool spoolSuffices = false;
  // Filed beside each application in the spool (a door sets it from its
  // drop file and the way the caller came in); none: no caller file.
  std::optional<CallerIdentity> caller;
};

}  // namespace talav
