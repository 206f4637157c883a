// Who the caller is to the board that sent them, kept beside the
// application in the spool: the drop file's alias, real name and node, its
// name for the board, and the way the caller came in. It lies in a small
// file of its own next to the application ("ID.CALLER" beside "ID.APP"), so
// the application file keeps its seven lines byte for byte and a spool
// written before keeps working: no caller file, no identity.
//
// The caller file is CP437 text as the application file is, each line
// ended by CR LF: "TALAV CALLER 1", then one "Key: value" line for each
// value known, in the order Way, Alias, Name, Node, Board, Address (the
// caller's own numeric network address, where the line had one). Every value
// comes from a drop file or a caller and is cleaned: no control byte (so no
// line break), no 0xFF, no spaces at either end, at most 64 bytes. The
// reader ignores a key it does not know, so later keys can be added, and
// cleans every value again, since anyone who can write to the spool could
// have written the file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/result.hpp"

namespace talav {

struct CallerIdentity {
  std::string way;       // "telnet", "ssh", "web", "stdio" or "socket"; empty when not known
  std::string alias;     // the drop file's alias for the caller, CP437; empty when none
  std::string realName;  // the drop file's real name
  std::string node;      // the drop file's node number, as text
  std::string board;     // the drop file's name for the board (door32.sys's BBS name)
  std::string address;   // the caller's numeric address ("203.0.113.7"), as a balancer's header named it
  bool operator==(const CallerIdentity&) const = default;
};

// The ways a caller comes in: the one table that the door's --way, the
// caller file and the spool's names take their words from.
namespace way {
inline constexpr std::string_view kTelnet = "telnet";
inline constexpr std::string_view kSsh = "ssh";
inline constexpr std::string_view kWeb = "web";
inline constexpr std::string_view kStdio = "stdio";
inline constexpr std::string_view kSocket = "socket";  // a socket the board handed over or named
inline constexpr std::array<std::string_view, 5> kAll = {kTelnet, kSsh, kWeb, kStdio, kSocket};
}  // namespace way

// Whether `text` is one of the ways.
bool IsWay(std::string_view text);

inline constexpr std::size_t kLongestCallerText = 64;
inline constexpr std::size_t kLargestCallerFile = 1024;
inline constexpr std::string_view kCallerExtension = ".CALLER";

// A caller's text made fit to keep: control bytes, DEL and 0xFF taken out,
// spaces trimmed from both ends, then at most 64 bytes.
std::string CleanCallerText(std::string_view text);

// The identity with every value cleaned, and a way that is not one of the
// five ways left out.
CallerIdentity CleanedIdentity(const CallerIdentity& identity);

// Whether the identity holds anything at all.
bool IsKnown(const CallerIdentity& identity);

// The caller file's bytes for `identity` (cleaned first).
std::string CallerFileContents(const CallerIdentity& identity);

// The identity in a caller file's bytes, cleaned; or a Failure saying what
// is wrong.
Result<CallerIdentity> ParseCallerFile(std::string_view bytes);

// The caller file's name for an application file's name: "ID.APP" gives
// "ID.CALLER"; a name that does not end in ".APP" has none (empty).
std::string CallerFileName(std::string_view applicationFileName);

}  // namespace talav
