// The drop file that a BBS writes for a door: who calls, on which node,
// how long they may stay, whether their terminal speaks ANSI, and where
// their connection is. Two formats are read, told apart by their content:
// door32.sys (11 lines) and DOOR.SYS (52 lines; older boards write a
// shorter form that still has the lines read here).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "console/result.hpp"

namespace talav::door {

enum class DropFileFormat { kDoor32, kDoorSys };

// Where the caller's bytes come and go.
struct ConnectionPlace {
  bool standardStreams = true;  // standard input and output
  int handle = -1;              // else this inherited socket, for both ways
  bool operator==(const ConnectionPlace&) const = default;
};

struct DropFile {
  DropFileFormat format = DropFileFormat::kDoor32;
  ConnectionPlace connection;
  int node = 0;                                  // the BBS's node number, 0 when not given
  std::string alias;                             // as the BBS wrote it; sanitise before showing or logging
  std::string realName;                          // the caller's real name, as the BBS wrote it; empty when not given
  std::string board;                             // the BBS's own name: door32.sys line 4, not the software's
  std::optional<std::chrono::seconds> timeLeft;  // none given, 0 or more than any call: no limit
  bool ansi = true;                              // false: emulation 0 (ASCII) or "NG"
};

// At most this much of a drop file is read; a real one is a few hundred bytes.
inline constexpr std::size_t kLargestDropFile = 64 * 1024;

// Parses a drop file's text. Returns the file, or a Failure saying what is
// wrong with it (for the log; it names no caller text).
Result<DropFile> ParseDropFile(std::string_view text);

// Reads and parses the file at `path`, which must be a regular file: a
// FIFO, a device or a directory is refused at once, with a message.
Result<DropFile> ReadDropFile(const std::filesystem::path& path);

// The connection that door32.sys's comm type and handle name. Boards
// disagree about a stdio door: some write comm type 0, some 2 with -1, some
// 2 with 0 (standard input). Handles 0 to 2 are the standard streams.
ConnectionPlace ConnectionOf(int commType, std::optional<int> handle);

// A caller's CP437 text made fit for a UTF-8 log line: control bytes
// become '?', other bytes their glyphs, at most `longest` characters.
std::string Sanitised(std::string_view text, std::size_t longest = 40);

// The same between double quotes, with '"' and '\' inside escaped by a
// backslash: the quotes end where the text does, so a log line holding it
// reads one way only.
std::string Quoted(std::string_view text, std::size_t longest = 40);

}  // namespace talav::door
