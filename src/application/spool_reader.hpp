// Reading a spool back: every file in one or more spool directories (and
// their done/ folders), each with what its name tells and its seven lines,
// or what is wrong with it. A damaged, cut-short or foreign file is kept
// in the list with its fault named, so that it never hides the others and
// never stops the reader.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/caller_identity.hpp"
#include "application/roles.hpp"

namespace talav {

// The folders beside a spool's applications: the answered ones, and the
// notifier's record of what it has told.
inline constexpr std::string_view kDoneFolder = "done";
inline constexpr std::string_view kNotifiedFolder = "notified";

// What a spool file's name tells: "20261222T201500Z-ARTIST-node3-bbs1-1.APP",
// or without the host "20261222T201500Z-ARTIST-node3-1.APP".
struct SpoolName {
  std::time_t savedAt = 0;
  std::string role;  // the role's token: PROGRAMMER, ARTIST, DISTSITE
  std::string node;
  std::string host;  // empty in a name without one
  int number = 0;
};
std::optional<SpoolName> ParseSpoolName(std::string_view fileName);

struct SpooledApplication {
  std::filesystem::path spool;           // the spool directory it was found in
  std::filesystem::path path;            // the file itself
  std::string fileName;                  // its name, as the directory holds it
  std::string id;                        // the name without ".APP": what show and done take
  bool done = false;                     // it lies in done/
  std::optional<SpoolName> name;         // when the name is a spool name
  std::time_t savedAt = 0;               // from the name, or else the file's modification time
  bool regular = false;                  // a regular file (a FIFO or a directory is not)
  std::string problem;                   // empty for a whole application, else what is wrong
  ApplicationLines lines;                // the role header and the answers, CP437, when whole
  int menuRow = 0;                       // the role's menu row 21..23, when whole
  std::optional<CallerIdentity> caller;  // from the caller file beside it, when there is one
  std::string callerProblem;             // what is wrong with a caller file that is there, else empty
};

// The application in `bytes`: fills `lines` and `menuRow` and returns an
// empty text, or returns what is wrong ("cut short: ...", "not an
// application: ...").
std::string ParseApplication(std::string_view bytes, ApplicationLines& lines, int& menuRow);

struct SpoolListing {
  std::vector<SpooledApplication> applications;  // oldest first
  std::vector<std::string> errors;               // spools that could not be read
};

// Every file in `spools` (and in their done/ folders when `withDone`),
// oldest first, each application with the caller file beside it. Hidden
// files (the spool's temporaries), the spool's own folders and the caller
// files themselves are left out.
SpoolListing ReadSpools(std::span<const std::filesystem::path> spools, bool withDone);

}  // namespace talav
